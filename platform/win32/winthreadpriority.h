// Thread priorities. The priority is recorded for tests (winhooks.h), not applied: lowering a
// thread's priority on this platform could not be undone without privileges.
#pragma once

#include "wintypes.h"

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2

// Records (thread, priority); FALSE with ERROR_INVALID_HANDLE for a null handle.
BOOL SetThreadPriority(HANDLE thread, int priority);
