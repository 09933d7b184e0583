#include "winmessage.h"

#include "winerror.h"
#include "winhooks.h"
#include "winobject.h"
#include "winsync.h"
#include "winsystem.h"
#include "winthread.h"
#include "winwindow.h"
#include "winwindowdata.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace {

// A message sent from another thread. It lives on the sender's stack: the sender returns once
// done is set, so whoever answers touches the record no more after that.
struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  kwin32::Waiter* sender;
  LRESULT result = 0;
  std::atomic<bool> done{false};
  SentMessage* next = nullptr;

  void answer(LRESULT value) {
    kwin32::Waiter* waiter = sender;
    result = value;
    done.store(true, std::memory_order_release);
    waiter->signal();
  }
};

// A thread's queue. Posted messages, the quit message and wake requests are read and changed
// under kwin32::waitMutex(), like any waitable's state. Sends waiting for the thread have a lock
// of their own, and their senders wake the owner's Waiter directly: a send and its answer never
// take the process-wide lock. Queues are never destroyed, so a pointer to one stays good.
class MessageQueue : public kwin32::Waitable {
 public:
  bool isSignalled() const override { return unseen || wake || hasSends(); }
  bool hasSends() const { return firstSend_.load() != nullptr; }

  // Called by the owning thread whenever it uses its queue: sends wake that thread from then on.
  void adopt(kwin32::Waiter& waiter) {
    if (owner_.load(std::memory_order_relaxed) != &waiter) owner_.store(&waiter);
  }
  // Queues a send and wakes the owner; false (nothing queued) once the owner has ended.
  bool pushSend(SentMessage* message) {
    {
      std::lock_guard<std::mutex> lock(sendMutex_);
      if (ended_) return false;
      if (lastSend_) {
        lastSend_->next = message;
      } else {
        firstSend_.store(message);
      }
      lastSend_ = message;
    }
    if (kwin32::Waiter* owner = owner_.load()) owner->signal();
    return true;
  }
  SentMessage* popSend() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    SentMessage* message = firstSend_.load(std::memory_order_relaxed);
    if (message) {
      firstSend_.store(message->next);
      if (!message->next) lastSend_ = nullptr;
    }
    return message;
  }
  // Answers 0 to the waiting sends to window.
  void abandonSends(HWND window) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    abandonLocked(window);
  }
  // The owner ended: every waiting send answers 0 and later ones are refused, until a thread of
  // the same id opens the queue again.
  void end() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    ended_ = true;
    abandonLocked(nullptr);
  }
  void reopen() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    ended_ = false;
  }

  std::deque<MSG> messages;
  bool unseen = false;  // a message arrived since the thread last peeked
  bool wake = false;    // something else (an invalidated window) asks the thread to look
  bool quit = false;
  int quitCode = 0;

 private:
  // Answers 0 to the waiting sends to window, or to all of them for a null window. Called with
  // sendMutex_ held.
  void abandonLocked(HWND window) {
    SentMessage* kept = nullptr;
    SentMessage* keptLast = nullptr;
    for (SentMessage* message = firstSend_.load(std::memory_order_relaxed); message != nullptr;) {
      SentMessage* next = message->next;
      if (window == nullptr || message->window == window) {
        message->answer(0);
      } else {
        message->next = nullptr;
        (keptLast ? keptLast->next : kept) = message;
        keptLast = message;
      }
      message = next;
    }
    firstSend_.store(kept);
    lastSend_ = keptLast;
  }

  std::mutex sendMutex_;
  std::atomic<SentMessage*> firstSend_{nullptr};
  SentMessage* lastSend_ = nullptr;
  bool ended_ = false;
  std::atomic<kwin32::Waiter*> owner_{nullptr};
};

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

// The queue of the thread, for a sender: the last one looked up is kept, as a thread sends to
// one window's thread again and again.
MessageQueue& targetQueue(DWORD thread) {
  static thread_local DWORD lastThread = 0;
  static thread_local MessageQueue* last = nullptr;
  if (!last || lastThread != thread) {
    std::lock_guard<std::mutex> lock(kwin32::waitMutex());
    last = queueOf(thread).get();
    lastThread = thread;
  }
  return *last;
}

// The calling thread's queue, adopted by it. Called with kwin32::waitMutex() held.
std::shared_ptr<MessageQueue> ownQueue() {
  std::shared_ptr<MessageQueue> queue = queueOf(GetCurrentThreadId());
  queue->adopt(kwin32::Waiter::current());
  return queue;
}

// Ends the thread's queue when the thread ends: waiting sends answer 0, its windows go.
struct QueueGuard {
  DWORD thread;
  std::shared_ptr<MessageQueue> queue;
  ~QueueGuard() {
    queue->end();
    kwin32::forgetWindowsOfThread(thread);
  }
};

// Answers every send waiting for the queue's thread, the calling one.
void answerSends(MessageQueue& queue) {
  while (SentMessage* message = queue.popSend())
    message->answer(kwin32::callProcedure(message->window, message->message, message->wParam, message->lParam));
}

// The calling thread's queue, made and adopted on first use, and ended with the thread.
const std::shared_ptr<MessageQueue>& threadQueue() {
  static thread_local QueueGuard guard = [] {
    std::lock_guard<std::mutex> lock(kwin32::waitMutex());
    std::shared_ptr<MessageQueue> queue = ownQueue();
    queue->reopen();
    return QueueGuard{GetCurrentThreadId(), std::move(queue)};
  }();
  return guard.queue;
}

void post(DWORD thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(kwin32::waitMutex());
  std::shared_ptr<MessageQueue> queue = queueOf(thread);
  queue->messages.push_back(MSG{window, message, wParam, lParam, GetTickCount(), POINT{0, 0}});
  queue->unseen = true;
  queue->notifyWaiters();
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
// quit message or a paint message.
bool takeMessage(MessageQueue& queue, LPMSG message, HWND window, UINT filterMin, UINT filterMax, bool remove) {
  answerSends(queue);
  std::unique_lock<std::mutex> lock(kwin32::waitMutex());
  queue.unseen = false;
  queue.wake = false;
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (!matches(*it, window, filterMin, filterMax)) continue;
    *message = *it;
    if (remove) queue.messages.erase(it);
    return true;
  }
  if (queue.quit && numberMatches(WM_QUIT, filterMin, filterMax)) {
    *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), POINT{0, 0}};
    if (remove) queue.quit = false;
    return true;
  }
  if (window != reinterpret_cast<HWND>(-1) && numberMatches(WM_PAINT, filterMin, filterMax)) {
    lock.unlock();
    HWND painted = kwin32::windowNeedingPaint(GetCurrentThreadId(), window);
    if (painted != nullptr) {
      *message = MSG{painted, WM_PAINT, 0, 0, GetTickCount(), POINT{0, 0}};
      return true;
    }
  }
  return false;
}

}  // namespace

namespace kwin32 {

void ensureMessageQueue() { threadQueue(); }

void abandonSentMessages(HWND window) {
  std::lock_guard<std::mutex> lock(waitMutex());
  for (auto& entry : queues()) entry.second->abandonSends(window);
}

void wakeThread(DWORD thread) {
  std::lock_guard<std::mutex> lock(waitMutex());
  std::shared_ptr<MessageQueue> queue = queueOf(thread);
  queue->wake = true;
  queue->notifyWaiters();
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
  if (thread == GetCurrentThreadId()) return kwin32::callProcedure(window, message, wParam, lParam);
  MessageQueue& own = *threadQueue();
  kwin32::Waiter& waiter = kwin32::Waiter::current();
  SentMessage sent{window, message, wParam, lParam, &waiter};
  if (!targetQueue(thread).pushSend(&sent)) return 0;
  for (;;) {
    const unsigned seen = waiter.count();
    if (sent.done.load(std::memory_order_acquire)) return sent.result;
    if (own.hasSends()) {
      answerSends(own);
      continue;
    }
    waiter.waitForSignal(seen, std::nullopt, true);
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
  const std::shared_ptr<MessageQueue>& queue = threadQueue();
  for (;;) {
    if (takeMessage(*queue, message, window, filterMin, filterMax, true))
      return message->message == WM_QUIT ? FALSE : TRUE;
    if (runIdleScript()) continue;
    kwin32::waitFor({queue}, false, INFINITE);
  }
}

BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  std::shared_ptr<MessageQueue> queue;
  {
    std::lock_guard<std::mutex> lock(kwin32::waitMutex());
    queue = ownQueue();
  }
  return takeMessage(*queue, message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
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
    objects.push_back(ownQueue());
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
