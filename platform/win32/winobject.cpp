#include "winobject.h"

#include "winerror.h"
#include "winsync.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>

namespace kwin32 {

struct Waiter {
  std::condition_variable wake;
};

Object::~Object() = default;

namespace {

// Counts state changes of waitable objects, so a waiter can watch for one without the lock.
std::atomic<unsigned> changeCount{0};

// How long a wait polls for a change before it sleeps: an answer from another thread (a sent
// message, a signalled event) usually comes within microseconds, sooner than a sleep and wake.
constexpr auto spinLimit = std::chrono::microseconds(50);

void spinForChange(unsigned seen) {
  const auto until = std::chrono::steady_clock::now() + spinLimit;
  for (int check = 0; changeCount.load(std::memory_order_acquire) == seen; ++check) {
    __builtin_ia32_pause();
    if (check % 64 == 63 && std::chrono::steady_clock::now() >= until) return;
  }
}

}  // namespace

std::mutex& waitMutex() {
  static std::mutex mutex;
  return mutex;
}

void Waitable::notifyWaiters() {
  changeCount.fetch_add(1, std::memory_order_release);
  for (Waiter* waiter : waiters_) waiter->wake.notify_one();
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
  std::shared_ptr<Object> object;  // released after the table lock is dropped
  HandleTable& table = handleTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (slot >= table.slots.size() || !table.slots[slot]) return false;
  if (expected != nullptr && table.slots[slot].get() != expected) return false;
  object = std::move(table.slots[slot]);
  table.freeSlots.push_back(slot);
  return true;
}

DWORD waitFor(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  Waiter waiter;
  bool spun = false;
  std::unique_lock<std::mutex> lock(waitMutex());
  for (;;) {
    if (waitAll) {
      bool all = true;
      for (const auto& object : objects) all = all && object->isSignalled();
      if (all) {
        for (const auto& object : objects) object->acquire();
        return WAIT_OBJECT_0;
      }
    } else {
      for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->isSignalled()) {
          objects[i]->acquire();
          return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
      }
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds != INFINITE && Clock::now() >= deadline) return WAIT_TIMEOUT;
    if (!spun) {
      spun = true;
      unsigned seen = changeCount.load(std::memory_order_acquire);
      lock.unlock();
      spinForChange(seen);
      lock.lock();
      continue;
    }
    for (const auto& object : objects) object->waiters_.push_back(&waiter);
    const bool shared = std::any_of(objects.begin(), objects.end(), [](const auto& object) { return object->isShared(); });
    if (shared) {
      Clock::time_point next = Clock::now() + std::chrono::milliseconds(1);
      waiter.wake.wait_until(lock, milliseconds == INFINITE ? next : std::min(next, deadline));
    } else if (milliseconds == INFINITE) {
      waiter.wake.wait(lock);
    } else {
      waiter.wake.wait_until(lock, deadline);
    }
    for (const auto& object : objects) std::erase(object->waiters_, &waiter);
  }
}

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

BOOL CloseHandle(HANDLE handle) {
  if (!kwin32::removeHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
