// Kernel objects behind HANDLE values, and waiting on them. Not part of <windows.h>: this is the
// extension interface for the layer's own sources (events, threads, files here; message queues
// or processes in files other helpers add). Handles are small multiples of 4, looked up in one
// process-wide table; CloseHandle drops the table's reference and the object dies with its last one.
#pragma once

#include "wintypes.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kwin32 {

class Object {
 public:
  virtual ~Object();
};

// What a thread sleeps on while it waits: a count that whoever may have satisfied the wait bumps.
// Only its own thread waits on it. One per thread, taken when the thread first waits and handed
// back (never freed) when it ends, so a signal that comes late costs at most a spurious wake.
class Waiter {
 public:
  static Waiter& current();
  unsigned count() const { return count_.load(); }
  void signal();
  // Until the count differs from seen: polls a moment first when spin is set (answers from other
  // threads usually come sooner than a sleep and wake), then sleeps. False when deadline passes.
  bool waitForSignal(unsigned seen, std::optional<std::chrono::steady_clock::time_point> deadline, bool spin);

 private:
  std::atomic<unsigned> count_{0};
  std::atomic<bool> sleeping_{false};
};

// The futex word calls behind the layer's sleeping locks and waits; timeout null for none.
void futexWait(void* word, unsigned value, const struct timespec* timeout = nullptr);
void futexWakeOne(void* word);

// An object that a wait can be satisfied by. Its signalled state is read and changed only while
// waitMutex() is held; whoever makes it signalled calls notifyWaiters() under that same lock. (A
// message queue's waiting sends are the one exception: they have a lock of their own, and their
// senders signal the owning thread's Waiter directly.)
class Waitable : public Object {
 public:
  virtual bool isSignalled() const = 0;
  // Called when a wait is satisfied by this object (an auto-reset event resets here).
  virtual void acquire() {}
  // True for an object that other processes signal: no notifyWaiters reaches a waiter then, so
  // a wait looks at it again every millisecond.
  virtual bool isShared() const { return false; }
  void notifyWaiters();

 private:
  friend DWORD waitFor(const std::vector<std::shared_ptr<Waitable>>&, bool, DWORD);
  std::vector<Waiter*> waiters_;
};

std::mutex& waitMutex();

HANDLE insertHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> lookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}
// The waitable objects behind count handles, in order; false with ERROR_INVALID_HANDLE set when
// one of them is not a live handle of a waitable object.
bool lookupWaitables(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<Waitable>>& objects);
// Removes the handle from the table; false when it was not a live handle (or, with `expected`,
// when it no longer refers to that object: its value may have been closed and reused).
bool removeHandle(HANDLE handle, const Object* expected = nullptr);

// Waits for any (waitAll false) or all of the objects for at most `milliseconds` (INFINITE for no
// limit). Returns WAIT_OBJECT_0 + index of the object that satisfied an any-wait, WAIT_OBJECT_0
// for an all-wait, or WAIT_TIMEOUT. Objects that satisfy the wait are acquired atomically.
DWORD waitFor(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds);

// Sets the last error from an errno value (see winerror.h for the mapping).
DWORD errnoToWin32(int error);
void setLastErrorFromErrno(int error);

}  // namespace kwin32
