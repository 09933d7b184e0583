// The process list: every process of the machine, and the program file of those the caller may
// inspect (its own user's).
#pragma once

#include "wintypes.h"

#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_VM_READ 0x0010

// The identifiers of the running processes, as many as fit in size bytes; needed gets the bytes
// written. FALSE only for a null argument.
BOOL EnumProcesses(DWORD* identifiers, DWORD size, LPDWORD needed);
// The identifier of the calling process, as EnumProcesses lists it.
DWORD GetCurrentProcessId();
// A handle (to be closed) for querying the process; null with ERROR_INVALID_PARAMETER when it
// does not run, ERROR_ACCESS_DENIED when its program cannot be inspected.
HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
// The process's modules, its program first; the program is the only one listed.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, LPDWORD needed);
// The file name of the process's program without its folder, cut to size - 1 characters:
// its length, or 0 with the last error when the process has ended or the handle is not one.
DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR name, DWORD size);
