#include "winthreadpriority.h"

#include "winerror.h"
#include "winhooks.h"

#include <mutex>

namespace {

std::mutex priorityMutex;
std::vector<kwin32::hooks::PriorityCall>& priorityCalls() {
  static auto* calls = new std::vector<kwin32::hooks::PriorityCall>;  // threads outlive statics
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
  return TRUE;
}

namespace kwin32::hooks {

std::vector<PriorityCall> threadPriorityCalls() {
  std::lock_guard<std::mutex> lock(priorityMutex);
  return priorityCalls();
}

void clearThreadPriorityCalls() {
  std::lock_guard<std::mutex> lock(priorityMutex);
  priorityCalls().clear();
}

}  // namespace kwin32::hooks
