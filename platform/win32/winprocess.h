// Starting programs and opening documents. Nothing runs: every start is recorded (winhooks.h)
// and reported as started, with handles that are already signalled.
#pragma once

#include "winsync.h"
#include "wintypes.h"

#define CREATE_NEW_CONSOLE 0x00000010
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define SW_SHOWNORMAL_OPEN 1

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Records the application, command line, creation flags and folder; the process and thread
// handles (to be closed) are signalled events. FALSE when both names are missing.
BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startup,
                    LPPROCESS_INFORMATION information);
// Records the verb, file and parameters; answers 33 (success).
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);

#define CP_ACP 0
#define MB_PRECOMPOSED 0x00000001
// The system code page is Latin-1: each byte becomes the character of the same number.
// count -1 includes the terminator. Answers the characters written (or needed, when wideMax is
// 0); 0 with ERROR_INSUFFICIENT_BUFFER when they do not fit.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR wide, int wideMax);
