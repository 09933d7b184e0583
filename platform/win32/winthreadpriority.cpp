#include "winthreadpriority.h"

#include "winerror.h"
#include "winhooks.h"

#include <deque>
#include <mutex>

namespace {

// Keeps the newest calls only, so that a long-running pool does not grow the record without bound.
constexpr size_t recordLimit = 65536;

std::mutex priorityMutex;
std::deque<kwin32::hooks::PriorityCall>& priorityCalls() {
  static auto* calls = new std::deque<kwin32::hooks::PriorityCall>;  // threads outlive statics
  return *calls;
}

}  // namespace

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (thread == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(priorityMutex);
  priorityCalls().push_back({thread, priority});
  if (priorityCalls().size() > recordLimit) priorityCalls().pop_front();
  return TRUE;
}

namespace kwin32::hooks {

std::vector<PriorityCall> threadPriorityCalls() {
  std::lock_guard<std::mutex> lock(priorityMutex);
  return {priorityCalls().begin(), priorityCalls().end()};
}

void clearThreadPriorityCalls() {
  std::lock_guard<std::mutex> lock(priorityMutex);
  priorityCalls().clear();
}

}  // namespace kwin32::hooks
