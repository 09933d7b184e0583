// The registry: string values under HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE, kept in the file
// "registry" of the drive root (winpath.h), read at every open and query. Tests seed it through
// winhooks.h. Key paths compare without regard to case, as on Windows. The value "ComputerName"
// of HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\ComputerName\ComputerName answers the
// machine's name (winhooks.h) unless the file stores one.
#pragma once

#include "wintypes.h"

typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)
#define KEY_QUERY_VALUE 0x0001
#define KEY_READ 0x20019
#define REG_SZ 1

// Opens subKey of key (a root or an open key); ERROR_FILE_NOT_FOUND when no value is stored
// under it or below it, ERROR_INVALID_HANDLE for an unknown key.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
// Reads a value (null or "" names the key's default value) with its terminator. With data null,
// answers its size; with a buffer too small, ERROR_MORE_DATA and the size needed, and nothing
// is written. ERROR_FILE_NOT_FOUND when the value does not exist.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
LSTATUS RegCloseKey(HKEY key);
