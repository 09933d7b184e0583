/*
 * Provides critical sections, sleeping, and events with their waits. A critical section lives
 * wholly in its own struct: an atomic word says whether it is free, and threads sleep on that word
 * through a futex only when tries and spins have failed. Events are objects behind handles;
 * setting and waiting both go through the shared wait code, and waitMutex guards their state.
 * Counters and a hook on Sleep(0) let tests watch the locking, and cost one relaxed load while
 * counting is off.
 */
#include "winsync.h"

#include "winerror.h"
#include "winhooks.h"
#include "winnamedevent.h"
#include "winobject.h"
#include "winthread.h"

#include <sched.h>

#include <chrono>
#include <thread>

namespace kwin32::hooks {
std::atomic<long> tryEnterCalls{0};
std::atomic<long> enterCalls{0};
std::atomic<long> sleepZeroCalls{0};
std::atomic<void (*)()> onSleepZero{nullptr};

namespace {
// Off until the first resetSyncCounters, so ordinary runs do not have all threads writing to the
// same counters.
std::atomic<bool> counting{false};
}  // namespace

void resetSyncCounters() {
  tryEnterCalls = 0;
  enterCalls = 0;
  sleepZeroCalls = 0;
  counting.store(true, std::memory_order_relaxed);
}
}  // namespace kwin32::hooks

namespace {

void count(std::atomic<long> &counter) {
  if (kwin32::hooks::counting.load(std::memory_order_relaxed)) counter.fetch_add(1, std::memory_order_relaxed);
}

// lockHeld means nobody has announced a sleep, so the leave can skip the wake; lockContended means
// there may be sleepers.
constexpr LONG lockFree = 0, lockHeld = 1, lockContended = 2;

// Another thread's id is never the caller's, so a relaxed read tells whether the caller owns it.
bool ownedByCaller(LPCRITICAL_SECTION section, DWORD self) {
  return __atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) == self;
}

// Reads before it writes, so threads spinning on a held section leave its cache line shared.
bool tryTake(LPCRITICAL_SECTION section) {
  LONG expected = lockFree;
  return __atomic_load_n(&section->LockState, __ATOMIC_RELAXED) == lockFree &&
         __atomic_compare_exchange_n(&section->LockState, &expected, lockHeld, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED);
}

void markEntered(LPCRITICAL_SECTION section, DWORD self) {
  // RecursionCount needs no atomics, since only the thread that holds the section changes it. The
  // owner is written on the outermost entry alone.
  if (section->RecursionCount++ == 0) __atomic_store_n(&section->OwningThread, self, __ATOMIC_RELAXED);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) { InitializeCriticalSectionAndSpinCount(section, 0); }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  section->LockState = lockFree;
  section->OwningThread = 0;
  section->RecursionCount = 0;
  section->SpinCount = spinCount;
  return TRUE;
}

DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  DWORD previous = section->SpinCount;
  section->SpinCount = spinCount;
  return previous;
}

// A thread that failed its tries takes the section with lockContended even if it is the last one
// waiting, because it cannot know whether others sleep. Its leave may then wake nobody, but no
// sleeper is forgotten. The exchange is repeated after each wait, since another thread may have
// taken the section in between.
void EnterCriticalSection(LPCRITICAL_SECTION section) {
  count(kwin32::hooks::enterCalls);
  const DWORD self = GetCurrentThreadId();
  // The owner skips the lock word and only deepens the count; waiting for the word here would be
  // waiting for itself.
  if (!ownedByCaller(section, self)) {
    // One try before the spins: a free lock is taken without marking it contended, so its leave
    // wakes no one and makes no system call.
    bool taken = tryTake(section);
    // With a SpinCount of 0 the loop is skipped, and a thread that fails the single try goes
    // straight to the sleeping path.
    for (DWORD i = 0; i < section->SpinCount && !taken; ++i) taken = tryTake(section);
    // Sleepers mark the word contended, so the leave that frees it wakes one of them.
    if (!taken)
      while (__atomic_exchange_n(&section->LockState, lockContended, __ATOMIC_ACQUIRE) != lockFree)
        kwin32::futexWait(&section->LockState, lockContended);
  }
  markEntered(section, self);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  count(kwin32::hooks::tryEnterCalls);
  const DWORD self = GetCurrentThreadId();
  if (!ownedByCaller(section, self) && !tryTake(section)) return FALSE;
  markEntered(section, self);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  // After two entries the first leave brings the count from 2 to 1 and keeps the section. The
  // caller must own it, as ownership is not checked.
  if (--section->RecursionCount > 0) return;
  // The owner is cleared while the section is still held; after the exchange it could wipe out the
  // id of the next owner. The release order hands the writes made inside to whoever acquires the
  // section next.
  __atomic_store_n(&section->OwningThread, 0, __ATOMIC_RELAXED);
  if (__atomic_exchange_n(&section->LockState, lockFree, __ATOMIC_RELEASE) == lockContended)
    kwin32::futexWakeOne(&section->LockState);
}

void DeleteCriticalSection(LPCRITICAL_SECTION) {}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    count(kwin32::hooks::sleepZeroCalls);
    // Runs on the sleeping thread before it yields, so a test can act at the very point where a
    // spinning caller gives way.
    if (void (*hook)() = kwin32::hooks::onSleepZero.load()) hook();
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // INFINITE is the largest DWORD; taken as milliseconds it would end after about 49.7 days,
    // hence the endless loop.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// The state is a plain bool, so set, and the reads and acquires of a wait, rely on waitMutex.
// Acquiring clears an auto-reset event, so one signal serves one wait; a manual-reset event stays
// set until ResetEvent.
class Event : public kwin32::Waitable {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  bool isSignalled() const override { return signalled_; }
  void acquire() override {
    if (!manualReset_) signalled_ = false;
  }
  void set(bool signalled) {
    signalled_ = signalled;
    if (signalled) notifyWaiters();
  }

 private:
  const bool manualReset_;
  bool signalled_;
};

DWORD waitForHandles(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Shared ownership keeps the objects alive through the wait, even if another thread closes a
  // handle meanwhile.
  std::vector<std::shared_ptr<kwin32::Waitable>> objects;
  if (!kwin32::lookupWaitables(count, handles, objects)) return WAIT_FAILED;
  return kwin32::waitFor(objects, waitAll, milliseconds);
}

BOOL setEventState(HANDLE handle, bool signalled) {
  // Named and unnamed events are different classes behind the same kind of handle, so both are
  // tried before the handle is called invalid.
  if (auto named = kwin32::lookupHandleAs<kwin32::NamedEvent>(handle)) {
    std::lock_guard<std::mutex> lock(kwin32::waitMutex());
    signalled ? named->set() : named->reset();
    return TRUE;
  }
  auto event = kwin32::lookupHandleAs<Event>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(kwin32::waitMutex());
  event->set(signalled);
  return TRUE;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name == nullptr) {
    SetLastError(NO_ERROR);
    // Needs no lock: no other thread can reach the event before its handle is returned.
    return kwin32::insertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
  }
  std::lock_guard<std::mutex> lock(kwin32::waitMutex());
  bool created = false;
  auto event = kwin32::NamedEvent::create(name, manualReset != FALSE, initialState != FALSE, &created);
  if (!event) return nullptr;
  // An existing event still gives a usable handle; the last error is how the caller learns that it
  // was not created anew.
  SetLastError(created ? NO_ERROR : ERROR_ALREADY_EXISTS);
  return kwin32::insertHandle(std::move(event));
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(kwin32::waitMutex());
  auto event = kwin32::NamedEvent::open(name);
  return event ? kwin32::insertHandle(std::move(event)) : nullptr;
}

BOOL SetEvent(HANDLE event) { return setEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return setEventState(event, false); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return waitForHandles(1, &handle, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return waitForHandles(count, handles, waitAll != FALSE, milliseconds);
}
