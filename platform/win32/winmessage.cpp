#include "winmessage.h"

#include "winerror.h"
#include "winhooks.h"
#include "winobject.h"
#include "winsync.h"
#include "winsystem.h"
#include "winthread.h"
#include "winwindow.h"
#include "winwindowdata.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace {

// A message sent from another thread; signalled once answered.
class SentMessage : public kwin32::Waitable {
 public:
  SentMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) : window(w), message(m), wParam(wp), lParam(lp) {}
  bool isSignalled() const override { return done; }
  void answer(LRESULT value) {
    result = value;
    done = true;
    notifyWaiters();
  }

  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

class MessageQueue;

// Signalled while sends wait for the queue's thread: a thread that waits for its own send's
// answer wakes for them.
class IncomingSends : public kwin32::Waitable {
 public:
  explicit IncomingSends(const MessageQueue* q) : queue(q) {}
  bool isSignalled() const override;
  const MessageQueue* queue;
};

// A thread's queue; its state is read and changed only under kwin32::waitMutex().
class MessageQueue : public kwin32::Waitable {
 public:
  MessageQueue() : incoming(std::make_shared<IncomingSends>(this)) {}
  bool isSignalled() const override { return unseen || wake || !sent.empty(); }
  void notifyAll() {
    notifyWaiters();
    incoming->notifyWaiters();
  }

  std::deque<MSG> messages;
  bool unseen = false;  // a message arrived since the thread last peeked
  bool wake = false;    // something else (an invalidated window) asks the thread to look
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::shared_ptr<IncomingSends> incoming;
  bool quit = false;
  int quitCode = 0;
  bool ended = false;
};

bool IncomingSends::isSignalled() const { return !queue->sent.empty(); }

std::map<DWORD, std::shared_ptr<MessageQueue>>& queues() {
  static auto* table = new std::map<DWORD, std::shared_ptr<MessageQueue>>;  // threads outlive statics
  return *table;
}

// Called with kwin32::waitMutex() held.
std::shared_ptr<MessageQueue> queueOf(DWORD thread) {
  auto& queue = queues()[thread];
  if (!queue) queue = std::make_shared<MessageQueue>();
  return queue;
}

// Ends the thread's queue when the thread ends: waiting sends answer 0, its windows go.
struct QueueGuard {
  DWORD thread;
  ~QueueGuard() {
    {
      std::lock_guard<std::mutex> lock(kwin32::waitMutex());
      std::shared_ptr<MessageQueue> queue = queueOf(thread);
      queue->ended = true;
      for (auto& message : queue->sent) message->answer(0);
      queue->sent.clear();
    }
    kwin32::forgetWindowsOfThread(thread);
  }
};

// Answers every send waiting for the calling thread. Called with lock held on kwin32::waitMutex();
// releases it around each procedure call.
void answerSends(std::unique_lock<std::mutex>& lock, const std::shared_ptr<MessageQueue>& queue) {
  while (!queue->sent.empty()) {
    std::shared_ptr<SentMessage> message = queue->sent.front();
    queue->sent.pop_front();
    lock.unlock();
    LRESULT result = kwin32::callProcedure(message->window, message->message, message->wParam, message->lParam);
    lock.lock();
    message->answer(result);
  }
}

void post(DWORD thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(kwin32::waitMutex());
  std::shared_ptr<MessageQueue> queue = queueOf(thread);
  queue->messages.push_back(MSG{window, message, wParam, lParam, GetTickCount(), POINT{0, 0}});
  queue->unseen = true;
  queue->notifyAll();
}

bool numberMatches(UINT number, UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (number >= filterMin && number <= filterMax);
}

bool matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax) {
  if (window == reinterpret_cast<HWND>(-1)) {
    if (message.hwnd != nullptr) return false;
  } else if (window != nullptr && message.hwnd != window) {
    return false;
  }
  return numberMatches(message.message, filterMin, filterMax);
}

// One look at the calling thread's queue, after answering its sends: a posted message, the
// quit message or a paint message. Called with lock held.
bool takeMessage(std::unique_lock<std::mutex>& lock, const std::shared_ptr<MessageQueue>& queue, LPMSG message,
                 HWND window, UINT filterMin, UINT filterMax, bool remove) {
  answerSends(lock, queue);
  queue->unseen = false;
  queue->wake = false;
  for (auto it = queue->messages.begin(); it != queue->messages.end(); ++it) {
    if (!matches(*it, window, filterMin, filterMax)) continue;
    *message = *it;
    if (remove) queue->messages.erase(it);
    return true;
  }
  if (queue->quit && numberMatches(WM_QUIT, filterMin, filterMax)) {
    *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, GetTickCount(), POINT{0, 0}};
    if (remove) queue->quit = false;
    return true;
  }
  if (window != reinterpret_cast<HWND>(-1) && numberMatches(WM_PAINT, filterMin, filterMax)) {
    lock.unlock();
    HWND painted = kwin32::windowNeedingPaint(GetCurrentThreadId(), window);
    lock.lock();
    if (painted != nullptr) {
      *message = MSG{painted, WM_PAINT, 0, 0, GetTickCount(), POINT{0, 0}};
      return true;
    }
  }
  return false;
}

}  // namespace

namespace kwin32 {

void ensureMessageQueue() {
  static thread_local QueueGuard guard{GetCurrentThreadId()};
  std::lock_guard<std::mutex> lock(waitMutex());
  queueOf(guard.thread)->ended = false;
}

void abandonSentMessages(HWND window) {
  std::lock_guard<std::mutex> lock(waitMutex());
  for (auto& entry : queues()) {
    auto& sent = entry.second->sent;
    for (auto it = sent.begin(); it != sent.end();) {
      if ((*it)->window != window) {
        ++it;
        continue;
      }
      (*it)->answer(0);
      it = sent.erase(it);
    }
  }
}

void wakeThread(DWORD thread) {
  std::lock_guard<std::mutex> lock(waitMutex());
  std::shared_ptr<MessageQueue> queue = queueOf(thread);
  queue->wake = true;
  queue->notifyAll();
}

}  // namespace kwin32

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

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD thread = 0;
  if (!kwin32::findWindow(window, nullptr, &thread)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  DWORD self = GetCurrentThreadId();
  if (thread == self) return kwin32::callProcedure(window, message, wParam, lParam);
  kwin32::ensureMessageQueue();
  auto sent = std::make_shared<SentMessage>(window, message, wParam, lParam);
  std::shared_ptr<MessageQueue> own;
  {
    std::lock_guard<std::mutex> lock(kwin32::waitMutex());
    std::shared_ptr<MessageQueue> target = queueOf(thread);
    if (target->ended) return 0;
    target->sent.push_back(sent);
    target->notifyAll();
    own = queueOf(self);
  }
  const std::vector<std::shared_ptr<kwin32::Waitable>> waitables{sent, own->incoming};
  for (;;) {
    kwin32::waitFor(waitables, false, INFINITE);
    std::unique_lock<std::mutex> lock(kwin32::waitMutex());
    if (sent->done) return sent->result;
    answerSends(lock, own);
  }
}

void PostQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> lock(kwin32::waitMutex());
  std::shared_ptr<MessageQueue> queue = queueOf(GetCurrentThreadId());
  queue->quit = true;
  queue->quitCode = exitCode;
}

namespace {

struct IdleScript {
  std::mutex mutex;
  DWORD thread = 0;
  std::function<bool()> script;
};

IdleScript& idleScript() {
  static auto* script = new IdleScript;  // threads outlive statics
  return *script;
}

// Runs the calling thread's idle script, when it has one: whether it acted.
bool runIdleScript() {
  std::function<bool()> script;
  {
    std::lock_guard<std::mutex> lock(idleScript().mutex);
    if (idleScript().thread != GetCurrentThreadId()) return false;
    script = idleScript().script;
  }
  return script && script();
}

}  // namespace

namespace kwin32::hooks {

void setIdleScript(std::function<bool()> script) {
  std::lock_guard<std::mutex> lock(idleScript().mutex);
  idleScript().thread = script ? GetCurrentThreadId() : 0;
  idleScript().script = std::move(script);
}

}  // namespace kwin32::hooks

BOOL GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  kwin32::ensureMessageQueue();
  for (;;) {
    std::shared_ptr<MessageQueue> queue;
    {
      std::unique_lock<std::mutex> lock(kwin32::waitMutex());
      queue = queueOf(GetCurrentThreadId());
      if (takeMessage(lock, queue, message, window, filterMin, filterMax, true))
        return message->message == WM_QUIT ? FALSE : TRUE;
    }
    if (runIdleScript()) continue;
    kwin32::waitFor({queue}, false, INFINITE);
  }
}

BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  std::unique_lock<std::mutex> lock(kwin32::waitMutex());
  std::shared_ptr<MessageQueue> queue = queueOf(GetCurrentThreadId());
  return takeMessage(lock, queue, message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE
                                                                                                         : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
  if (message == nullptr || message->hwnd == nullptr) return 0;
  return kwin32::callProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<kwin32::Waitable>> objects;
  if (!kwin32::lookupWaitables(count, handles, objects)) return WAIT_FAILED;
  if (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_SENDMESSAGE)) {
    std::lock_guard<std::mutex> lock(kwin32::waitMutex());
    objects.push_back(queueOf(GetCurrentThreadId()));
  }
  return kwin32::waitFor(objects, waitAll != FALSE, milliseconds);
}

namespace {

std::mutex broadcastMutex;
std::vector<kwin32::hooks::BroadcastRecord> broadcastList;

}  // namespace

namespace kwin32::hooks {

std::vector<BroadcastRecord> broadcasts() {
  std::lock_guard<std::mutex> lock(broadcastMutex);
  return broadcastList;
}

void clearBroadcasts() {
  std::lock_guard<std::mutex> lock(broadcastMutex);
  broadcastList.clear();
}

}  // namespace kwin32::hooks

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            PDWORD_PTR result) {
  if (window != HWND_BROADCAST) {
    LRESULT answer = SendMessageA(window, message, wParam, lParam);
    if (result != nullptr) *result = static_cast<DWORD_PTR>(answer);
    return 1;
  }
  std::string text;
  if (message == WM_SETTINGCHANGE && lParam != 0) text = reinterpret_cast<const char*>(lParam);
  {
    std::lock_guard<std::mutex> lock(broadcastMutex);
    broadcastList.push_back({message, wParam, text, flags, timeout});
  }
  if (result != nullptr) *result = 0;
  return 1;
}
