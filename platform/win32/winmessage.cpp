#include "winmessage.h"

#include "winerror.h"
#include "winobject.h"
#include "winsync.h"
#include "winsystem.h"
#include "winthread.h"
#include "winwindow.h"

#include <deque>
#include <map>

namespace {

// A thread's queue; its state is read and changed only under kwin32::waitMutex().
class MessageQueue : public kwin32::Waitable {
 public:
  bool isSignalled() const override { return unseen; }

  std::deque<MSG> messages;
  bool unseen = false;  // a message arrived since the thread last peeked
};

// Called with kwin32::waitMutex() held.
std::shared_ptr<MessageQueue> queueOf(DWORD thread) {
  static auto* queues = new std::map<DWORD, std::shared_ptr<MessageQueue>>;  // threads outlive statics
  auto& queue = (*queues)[thread];
  if (!queue) queue = std::make_shared<MessageQueue>();
  return queue;
}

void post(DWORD thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(kwin32::waitMutex());
  std::shared_ptr<MessageQueue> queue = queueOf(thread);
  queue->messages.push_back(MSG{window, message, wParam, lParam, GetTickCount(), POINT{0, 0}});
  queue->unseen = true;
  queue->notifyWaiters();
}

bool matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax) {
  if (window == reinterpret_cast<HWND>(-1)) {
    if (message.hwnd != nullptr) return false;
  } else if (window != nullptr && message.hwnd != window) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return message.message >= filterMin && message.message <= filterMax;
}

}  // namespace

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD thread = GetCurrentThreadId();
  if (window != nullptr && !kwin32::findWindow(window, nullptr, &thread)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  post(thread, window, message, wParam, lParam);
  return TRUE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (threadId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  post(threadId, nullptr, message, wParam, lParam);
  return TRUE;
}

BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  std::lock_guard<std::mutex> lock(kwin32::waitMutex());
  std::shared_ptr<MessageQueue> queue = queueOf(GetCurrentThreadId());
  queue->unseen = false;
  for (auto it = queue->messages.begin(); it != queue->messages.end(); ++it) {
    if (!matches(*it, window, filterMin, filterMax)) continue;
    *message = *it;
    if (removeFlags & PM_REMOVE) queue->messages.erase(it);
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
  WNDPROC procedure = nullptr;
  if (message == nullptr || message->hwnd == nullptr ||
      !kwin32::findWindow(message->hwnd, &procedure, nullptr))
    return 0;
  return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<kwin32::Waitable>> objects;
  if (!kwin32::lookupWaitables(count, handles, objects)) return WAIT_FAILED;
  if (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) {
    std::lock_guard<std::mutex> lock(kwin32::waitMutex());
    objects.push_back(queueOf(GetCurrentThreadId()));
  }
  return kwin32::waitFor(objects, waitAll != FALSE, milliseconds);
}
