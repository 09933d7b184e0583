// Threads (the C runtime's _beginthread pair), thread identity and thread-local slots.
#pragma once

#include "winsync.h"
#include "wintypes.h"

#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF)

// Starts a real thread running start(argument) with the given stack size (0: the system default;
// smaller than the system minimum: the minimum). Returns the thread's handle, which is signalled
// when the thread ends and, as the C runtime does, closed by the thread's end; (uintptr_t)-1 on
// failure.
uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* argument);
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);
// Starts a real thread running routine(argument); its id goes to *threadId. The handle is
// signalled when the thread ends and stays until CloseHandle; null on failure. Security and
// creation flags are not used.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                    LPVOID argument, DWORD flags, LPDWORD threadId);
// Ends the calling thread (of any kind); stack objects are unwound.
[[noreturn]] void _endthread();

DWORD GetCurrentThreadId();

DWORD TlsAlloc();
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
BOOL TlsFree(DWORD index);
