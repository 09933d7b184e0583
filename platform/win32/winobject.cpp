/*
 * Keeps a process-wide table from handle values to shared objects, and lets a thread sleep until
 * such objects are signalled. A wait puts the thread's Waiter on each object's list, tests the
 * objects, and sleeps on the Waiter's count with waitMutex() released. Whoever changes an object
 * bumps that count through notifyWaiters(), and the woken thread tests everything again, so a wake
 * is only a hint and never the answer. The table has a mutex of its own, separate from
 * waitMutex(). The rest translates errno values and keeps the last error of each thread.
 */
#include "winobject.h"

#include "winerror.h"
#include "winsync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace kwin32 {

Object::~Object() = default;

namespace {

// How long a wait polls before it sleeps.
constexpr auto spinLimit = std::chrono::microseconds(50);

// Waiters of ended threads, for the next threads to take.
struct WaiterPool {
  std::mutex mutex;
  std::vector<Waiter*> free;
};

WaiterPool& waiterPool() {
  static auto* pool = new WaiterPool;  // never destroyed: threads may outlive statics
  return *pool;
}

// Held in a thread_local by Waiter::current(), so construction and destruction follow the thread's
// life. A reused Waiter keeps the count its former thread left, which is why waits compare with a
// value read earlier and not with zero.
struct WaiterLease {
  Waiter* waiter;
  WaiterLease() {
    std::lock_guard<std::mutex> lock(waiterPool().mutex);
    if (waiterPool().free.empty()) {
      waiter = new Waiter;
    } else {
      waiter = waiterPool().free.back();
      waiterPool().free.pop_back();
    }
  }
  ~WaiterLease() {
    std::lock_guard<std::mutex> lock(waiterPool().mutex);
    waiterPool().free.push_back(waiter);
  }
};

}  // namespace

void futexWait(void* word, unsigned value, const struct timespec* timeout) {
  // The kernel sleeps only if word still holds value, which closes the gap between the caller's
  // last check and the sleep. The result is dropped because a wake, a timeout, an interrupt and a
  // changed word all lead to the same thing: waitForSignal looks at its count again.
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, timeout, nullptr, 0);
}

void futexWakeOne(void* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

Waiter& Waiter::current() {
  static thread_local WaiterLease lease;
  return *lease.waiter;
}

// The count is bumped before sleeping_ is read and sleeping_ set before the count is read again
// (both sequentially consistent), so either the sleeper sees the new count or the signal sees it
// asleep and wakes it.
void Waiter::signal() {
  count_.fetch_add(1);
  if (sleeping_.load()) futexWakeOne(&count_);
}

bool Waiter::waitForSignal(unsigned seen, std::optional<std::chrono::steady_clock::time_point> deadline,
                           bool spin) {
  using Clock = std::chrono::steady_clock;
  if (spin) {
    const Clock::time_point until = Clock::now() + spinLimit;
    for (int check = 0; count_.load(std::memory_order_acquire) == seen; ++check) {
      __builtin_ia32_pause();
      // The clock is read only at every 64th check (63, 127, ...), so most rounds cost one load
      // and a pause.
      if (check % 64 == 63 && Clock::now() >= until) break;
    }
  }
  // Must be set before the loop reads the count again; in the other order a signal could land
  // between the two, see no sleeper and skip the wake.
  sleeping_.store(true);
  bool signalled = true;
  while (count_.load() == seen) {
    if (!deadline) {
      futexWait(&count_, seen);
      continue;
    }
    // Worked out anew each round because FUTEX_WAIT takes a relative timeout; a spurious wake
    // therefore does not lengthen the wait. With 1500 ms left the timeout is 1 s and 500000000 ns.
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      signalled = false;
      break;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const struct timespec timeout{static_cast<time_t>(seconds.count()),
                                  static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
    futexWait(&count_, seen, &timeout);
  }
  sleeping_.store(false);
  return signalled;
}

std::mutex& waitMutex() {
  static std::mutex mutex;
  return mutex;
}

// Needs waitMutex() held, as waitFor changes the list under it. Every waiter is signalled, even if
// the object can satisfy just one: the first to get the mutex acquires it, and the others find it
// unsignalled and sleep on.
void Waitable::notifyWaiters() {
  for (Waiter* waiter : waiters_) waiter->signal();
}

namespace {

// Handle values are (slot + 1) * 4, like the small multiples of four the platform hands out.
struct HandleTable {
  std::mutex mutex;
  std::vector<std::shared_ptr<Object>> slots;
  std::vector<size_t> freeSlots;
};

HandleTable& handleTable() {
  static HandleTable* table = new HandleTable;  // never destroyed: threads may outlive statics
  return *table;
}

// Turns 4 into slot 0 and 12 into slot 2, and refuses 0 or 6. The slot may still lie beyond the
// table; callers check that once they hold the table's mutex.
bool slotOf(HANDLE handle, size_t* slot) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0 || value % 4 != 0 || handle == INVALID_HANDLE_VALUE) return false;
  *slot = value / 4 - 1;
  return true;
}

}  // namespace

HANDLE insertHandle(std::shared_ptr<Object> object) {
  HandleTable& table = handleTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  size_t slot;
  if (!table.freeSlots.empty()) {
    // The slot freed last is reused first, so the value of a closed handle can soon name a
    // different object.
    slot = table.freeSlots.back();
    table.freeSlots.pop_back();
    table.slots[slot] = std::move(object);
  } else {
    slot = table.slots.size();
    table.slots.push_back(std::move(object));
  }
  return reinterpret_cast<HANDLE>((slot + 1) * 4);
}

std::shared_ptr<Object> lookupHandle(HANDLE handle) {
  size_t slot;
  if (!slotOf(handle, &slot)) return nullptr;
  HandleTable& table = handleTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (slot >= table.slots.size()) return nullptr;
  // The copy is made under the lock, so the object outlives a CloseHandle from another thread. A
  // freed slot holds null, and its old handle thus yields null.
  return table.slots[slot];
}

bool lookupWaitables(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<Waitable>>& objects) {
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = lookupHandleAs<Waitable>(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    objects.push_back(std::move(object));
  }
  return true;
}

bool removeHandle(HANDLE handle, const Object* expected) {
  size_t slot;
  if (!slotOf(handle, &slot)) return false;
  // Locals die in reverse order, so this has to be declared ahead of the lock guard. An object
  // whose destructor uses the table would otherwise lock the mutex twice.
  std::shared_ptr<Object> object;  // released after the table lock is dropped
  HandleTable& table = handleTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (slot >= table.slots.size() || !table.slots[slot]) return false;
  if (expected != nullptr && table.slots[slot].get() != expected) return false;
  // The move leaves null in the slot, so a second close of the same handle fails above and the
  // slot is not listed as free twice.
  object = std::move(table.slots[slot]);
  table.freeSlots.push_back(slot);
  return true;
}

namespace {

// WAIT_OBJECT_0 (+ index for an any-wait) after acquiring what satisfies the wait, else WAIT_TIMEOUT.
// Called with waitMutex() held.
DWORD takeSignalled(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll) {
  // Nothing is acquired until all objects have been seen signalled, so an all-wait that fails
  // changes none of them.
  if (waitAll) {
    for (const auto& object : objects)
      if (!object->isSignalled()) return WAIT_TIMEOUT;
    for (const auto& object : objects) object->acquire();
    return WAIT_OBJECT_0;
  }
  // When several objects are signalled the lowest index wins, and only that one is acquired.
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->isSignalled()) {
      objects[i]->acquire();
      return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    }
  }
  return WAIT_TIMEOUT;
}

}  // namespace

DWORD waitFor(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  const bool shared = std::any_of(objects.begin(), objects.end(), [](const auto& object) { return object->isShared(); });
  Waiter& waiter = Waiter::current();
  std::unique_lock<std::mutex> lock(waitMutex());
  // From here on the objects hold a pointer to this thread's Waiter; the only way out of the loop
  // is through the erase below.
  for (const auto& object : objects) object->waiters_.push_back(&waiter);
  for (bool first = true;; first = false) {
    // Read before the objects are looked at: a change after the look bumps it.
    const unsigned seen = waiter.count();
    DWORD result = takeSignalled(objects, waitAll);
    // A timeout of 0 gives one look and no sleep. For INFINITE the deadline computed above is not
    // consulted.
    if (result == WAIT_TIMEOUT && milliseconds != 0 && (milliseconds == INFINITE || Clock::now() < deadline)) {
      lock.unlock();
      std::optional<Clock::time_point> until;
      if (milliseconds != INFINITE) until = deadline;
      // Caps each sleep at 1 ms when an object is shared. The result of waitForSignal is ignored,
      // since running into this cap is no timeout; the loop condition judges the real deadline.
      if (shared) until = std::min(until.value_or(Clock::time_point::max()), Clock::now() + std::chrono::milliseconds(1));
      waiter.waitForSignal(seen, until, first);
      lock.lock();
      continue;
    }
    // Erases every entry of this Waiter, so an object passed twice is clean after its first turn.
    // The mutex is held again here.
    for (const auto& object : objects) std::erase(object->waiters_, &waiter);
    return result;
  }
}

// Several errno values share one answer, so the mapping cannot be reversed; values not listed
// become ERROR_IO_DEVICE.
DWORD errnoToWin32(int error) {
  switch (error) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_IO_DEVICE;
  }
}

void setLastErrorFromErrno(int error) { SetLastError(errnoToWin32(error)); }

}  // namespace kwin32

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD errorCode) { lastError = errorCode; }

// Drops only the table's reference: a wait in progress holds its own and goes on. The last error
// is left alone on success.
BOOL CloseHandle(HANDLE handle) {
  if (!kwin32::removeHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
