// Starting programs and opening documents. Programs really start, from an argument vector and
// never through a shell; documents and addresses are only recorded. Every start is recorded
// too (winhooks.h); in record-only mode nothing runs and a start is reported as made, with
// handles that are already signalled.
#pragma once

#include "winsync.h"
#include "wintypes.h"

#include <cstdint>

namespace kwin32 {
// Record-only mode, off at first; the headless host keeps it on, and tests that must not start
// programs turn it on.
void setProcessStartsRecordOnly(bool recordOnly);
}  // namespace kwin32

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

// Starts the program with the words of the command line (wincommandline.h) as its arguments:
// the program is the application when given (its line then defaults to the application in
// double quotes), else the line's first word, a drive path mapped (winpath.h) and a bare name
// searched in PATH. The child's GetCommandLineA answers the line. currentDirectory (null: the
// caller's) becomes the child's folder. The process and thread handles (to be closed) are
// signalled when the program ends. FALSE with the last error when it cannot start, or when
// both names are missing.
BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startup,
                    LPPROCESS_INFORMATION information);
// The line this process was started with: the one CreateProcessA or _spawnv was given, or, for a
// process started otherwise (from a shell), its arguments joined (wincommandline.h).
LPSTR GetCommandLineA();

#define _P_WAIT 0
#define _P_NOWAIT 1
// Starts path (mapped as above) with the argument vector argv (null-terminated, argv[0] the
// program's name); its command line is the vector joined. _P_WAIT answers the exit code,
// _P_NOWAIT a process handle; -1 with errno when it cannot start.
intptr_t _spawnv(int mode, const char* path, const char* const* argv);

#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31
// Records the verb, file and parameters, and with the verb "open" the command that would open
// the file: the "shell\open\command" default value of the file's class in HKEY_CLASSES_ROOT
// (an address's scheme, or the class named by its extension's key), with "%1" replaced by the
// file as one argument. Nothing is run. Answers 33 when the command is found (or for another
// verb), SE_ERR_NOASSOC when it is not, SE_ERR_FNF for a document that does not exist.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);

#define CP_ACP 0
#define MB_PRECOMPOSED 0x00000001
// The system code page is Latin-1: each byte becomes the character of the same number.
// count -1 includes the terminator. Answers the characters written (or needed, when wideMax is
// 0); 0 with ERROR_INSUFFICIENT_BUFFER when they do not fit.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR wide, int wideMax);
