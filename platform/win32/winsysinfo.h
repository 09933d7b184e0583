// Memory status and the system's version; tests script both (winhooks.h).
#pragma once

#include "wintypes.h"

typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

#define VER_PLATFORM_WIN32_NT 2

// The machine's physical memory and the user address space of GetSystemInfo; the other fields
// are 0. FALSE (ERROR_INVALID_PARAMETER) unless dwLength is the record's size.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);
// Version 10.0, build 19041, an NT platform and no service pack unless a test sets another.
// FALSE (ERROR_INVALID_PARAMETER) unless dwOSVersionInfoSize is the record's size.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
