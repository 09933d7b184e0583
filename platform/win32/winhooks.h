// Test hooks of the Win32 stand-in: what tests observe (counters, debugger output) and what they
// script (clock, processor count, heap check). Production code never includes this header.
// Helpers add the hooks of their own areas below, each in its own block.
#pragma once

#include "wintypes.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _SYSTEMTIME;

namespace kwin32::hooks {

// Calls made since the last reset, by all threads together.
extern std::atomic<long> tryEnterCalls;         // TryEnterCriticalSection
extern std::atomic<long> enterCalls;            // EnterCriticalSection
extern std::atomic<long> sleepZeroCalls;        // Sleep(0)
void resetSyncCounters();
// Called at every Sleep(0) before it yields, when set (tests use it to see the order of calls).
extern std::atomic<void (*)()> onSleepZero;

// GetTickCount: a fixed value, or the real tick count plus an offset (default: real, offset 0).
void setTickCount(std::optional<DWORD> fixedValue);
void setTickOffset(LONGLONG milliseconds);
// GetLocalTime: a fixed time, or the real local time shifted by an offset (default: real).
void setLocalTime(const _SYSTEMTIME* fixedTime);
void setClockOffset(LONGLONG milliseconds);
// GetSystemInfo's dwNumberOfProcessors: 0 restores the machine's count.
void setProcessorCount(DWORD count);

// Everything written by OutputDebugStringA (the last 1 MiB of it), in order.
std::string debugOutput();
void clearDebugOutput();

// What _heapchk answers (nullopt: the real check, which reports _HEAPOK).
void setHeapCheckResult(std::optional<int> result);

}  // namespace kwin32::hooks

// Traced calls (wintrace.h): window classes, cursors, common controls, module notifications and
// the host and core stand-ins' calls, in call order.
namespace kwin32::hooks {

std::vector<std::string> tracedCalls();
void clearTracedCalls();
// Called with each traced line right after it is recorded, on the calling thread, so a test
// can interleave other observations (such as debugger output) in call order. An empty
// function removes the observer.
void setTraceObserver(std::function<void(const std::string&)> observer);

}  // namespace kwin32::hooks

// Thread priorities (winthreadpriority.h) and message boxes (winmessagebox.h).
namespace kwin32::hooks {

struct PriorityCall {
  HANDLE thread;
  int priority;
};
// The SetThreadPriority calls since the last clear (the newest 65536), in call order.
std::vector<PriorityCall> threadPriorityCalls();
void clearThreadPriorityCalls();

struct MessageBoxRecord {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};
// The answer of every later MessageBoxA (IDOK until set).
void setMessageBoxAnswer(int answer);
// Every MessageBoxA since the last clear, in order.
std::vector<MessageBoxRecord> messageBoxes();
void clearMessageBoxes();

}  // namespace kwin32::hooks
