// Critical sections, events, waits and Sleep.
#pragma once

#include "wintypes.h"


typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define MAXIMUM_WAIT_OBJECTS 64

// Re-entrant lock: the owning thread may enter again and must leave as often. LockState is the
// word waiters sleep on: 0 free, 1 held, 2 held with sleepers. The fields after it are written
// only by the owner; OwningThread is 0 while the section is free.
typedef struct _CRITICAL_SECTION {
  LONG LockState;
  DWORD OwningThread;
  LONG RecursionCount;
  DWORD SpinCount;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
// The spin count makes a blocking enter try that many times before it sleeps.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the section was entered (free, or already held by the caller); never blocks.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Sleep(0) gives up the rest of the time slice; Sleep(INFINITE) never returns.
void Sleep(DWORD milliseconds);

#define EVENT_MODIFY_STATE 0x0002
#define SYNCHRONIZE 0x00100000L
#define EVENT_ALL_ACCESS 0x1F0003

// An unnamed event belongs to the process. A named one is shared by the user's processes on the
// same drive root (winpath.h): the first CreateEventA makes it, a later one opens it (last
// error ERROR_ALREADY_EXISTS, the arguments ignored), and it lives while a handle to it is open.
// Null on failure.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
// Opens an existing named event; null with ERROR_FILE_NOT_FOUND when there is none.
HANDLE OpenEventA(DWORD access, BOOL inheritHandle, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0 (+ index), WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE or
// ERROR_INVALID_PARAMETER (no handles, more than MAXIMUM_WAIT_OBJECTS, null array).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// FALSE with ERROR_INVALID_HANDLE for a value that is not a live handle.
BOOL CloseHandle(HANDLE handle);
