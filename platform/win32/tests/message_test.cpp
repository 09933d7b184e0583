/*
 * Exercises message queues, waits, window procedures, and the hooks that record or script calls.
 * The fixture registers a class whose procedure logs each message it gets, so a test can post,
 * peek and dispatch, then compare the return value with the log. Queues belong to threads and the
 * log is shared by the whole process, so both are emptied before each fixture test. Scripted
 * answers and idle scripts also outlive a test and are reset by the one that set them.
 */
#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
};

// The window procedure is a plain callback with no object to write to, so the log is a static. It
// has no lock: a test that uses a second thread must join it before touching the log.
std::vector<Seen>& seenByProcedure() {
  static std::vector<Seen> seen;
  return seen;
}

LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM) {
  seenByProcedure().push_back({window, message, wParam});
  // The result carries wParam, so a dispatch can be traced to its message: 7 gives 107.
  return 100 + static_cast<LRESULT>(wParam);
}

// A registered class and windows of it made on the calling thread; the thread's queue starts empty.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = recordingProcedure;
    windowClass.lpszClassName = "KELOMESSAGETEST";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    // Messages left by an earlier test on this thread would otherwise be taken for this one's.
    drainQueue();
    seenByProcedure().clear();
  }
  void TearDown() override {
    // Windows go before their class, which cannot be unregistered while windows of it exist. A
    // test may already have destroyed one; the repeated call's failure is ignored.
    for (HWND window : windows_) DestroyWindow(window);
    drainQueue();
    UnregisterClassA("KELOMESSAGETEST", nullptr);
  }
  // The window belongs to the calling thread, whose queue receives its messages. Clearing the log
  // also drops entries from before the call, so windows should be made before the messages a test
  // wants to count.
  HWND makeWindow() {
    HWND window =
        CreateWindowExA(0, "KELOMESSAGETEST", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(window);
    seenByProcedure().clear();  // creation's own messages
    return window;
  }
  static void drainQueue() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

 private:
  std::vector<HWND> windows_;
};

TEST_F(MessageTest, ThreadMessagesComeOutInPostingOrder) {
  for (WPARAM i = 1; i <= 3; ++i) ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, i, 0));
  MSG message;
  // Looking without removing leaves message 1 at the head, so the loop below still starts with it.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.wParam, 1u);
  for (WPARAM i = 1; i <= 3; ++i) {
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(message.wParam, i);
  }
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageTest, PeekFiltersByWindowAndMessageNumber) {
  HWND first = makeWindow();
  HWND second = makeWindow();
  ASSERT_TRUE(PostMessageA(first, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostMessageA(second, WM_USER + 2, 2, 0));
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 3, 3, 0));
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, second, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.wParam, 2u);
  // A window of -1 selects only messages posted without a window; a null one accepts them all.
  ASSERT_TRUE(PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
  // Only WM_USER + 1 is left, just below this range. The next call finds it at its upper bound,
  // which is inclusive.
  EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_USER + 2, WM_USER + 5, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_USER, WM_USER + 1, PM_REMOVE));
  EXPECT_EQ(message.hwnd, first);
}

TEST_F(MessageTest, DispatchCallsTheProcedureOfTheMessagesWindow) {
  HWND window = makeWindow();
  ASSERT_TRUE(IsWindow(window));
  ASSERT_TRUE(PostMessageA(window, WM_USER, 7, 0));
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 8, 0));
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  // WM_USER is not a key message, so there is nothing to translate.
  EXPECT_FALSE(TranslateMessage(&message));
  EXPECT_EQ(DispatchMessageA(&message), 107);
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  // This message has no window, so no procedure runs and the log stays at one entry.
  EXPECT_EQ(DispatchMessageA(&message), 0);
  ASSERT_EQ(seenByProcedure().size(), 1u);
  EXPECT_EQ(seenByProcedure()[0].window, window);
  EXPECT_EQ(seenByProcedure()[0].message, static_cast<UINT>(WM_USER));

  // Posted before the window is destroyed, this message is still expected in the queue afterwards;
  // dispatching it gives 0 and calls no procedure.
  ASSERT_TRUE(PostMessageA(window, WM_USER, 9, 0));
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  size_t seenBefore = seenByProcedure().size();  // with the destruction's own messages
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessageA(&message), 0);
  EXPECT_EQ(seenByProcedure().size(), seenBefore);
}

TEST_F(MessageTest, InvalidWindowsAndClassesAreRefused) {
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
  // Read straight after the failed call, before another one can replace the error code.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(CreateWindowExA(0, "NOSUCHCLASS", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_FALSE(DestroyWindow(reinterpret_cast<HWND>(0x1234)));
  EXPECT_FALSE(PostThreadMessageA(0, WM_USER, 0, 0));
}

TEST_F(MessageTest, WindowMessagesGoToTheCreatingThreadAndWakeItsWait) {
  std::atomic<HWND> window{nullptr};
  DWORD waitResult = 0;
  MSG received{};
  std::thread owner([&] {
    window = makeWindow();
    // With no handles, the index for a message is WAIT_OBJECT_0 + 0. If the post comes before this
    // wait begins, the message is still unseen and ends it at once; the timeout keeps a lost
    // wake-up from hanging the test.
    waitResult = MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, 0x1FF);
    PeekMessageA(&received, nullptr, 0, 0, PM_REMOVE);
  });
  while (window.load() == nullptr) Sleep(1);
  ASSERT_TRUE(PostMessageA(window.load(), WM_USER, 5, 0));
  // waitResult and received are plain variables, so they may be read only after the join.
  owner.join();
  EXPECT_EQ(waitResult, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(received.hwnd, window.load());
  EXPECT_EQ(received.wParam, 5u);
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageTest, MsgWaitAnswersObjectsFirstThenUnseenMessages) {
  // Manual reset: a successful wait leaves the event signalled until ResetEvent.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, 0x1FF), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0));
  // One handle is passed, so index 0 means the event and index 1 a message. A wake mask of 0, as
  // in the next call, ignores the queue.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, 0x1FF), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(event);
  // The event is set and the message is still unseen; the object wins.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, 0x1FF), static_cast<DWORD>(WAIT_OBJECT_0));
  ResetEvent(event);
  // A message already seen by a peek no longer wakes the wait, though it is still queued.
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, 0x1FF), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

TEST(SetThreadPriority, RecordsEachCall) {
  kwin32::hooks::clearThreadPriorityCalls();
  // An arbitrary value, not a real thread: the call is expected to accept and record it. The null
  // handle below is refused and leaves no record, hence two calls.
  HANDLE thread = reinterpret_cast<HANDLE>(0x40);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_NORMAL));
  auto calls = kwin32::hooks::threadPriorityCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].thread, thread);
  EXPECT_EQ(calls[0].priority, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(calls[1].priority, THREAD_PRIORITY_NORMAL);
}

TEST(MessageBoxA, RecordsTheBoxAndGivesTheScriptedAnswer) {
  kwin32::hooks::clearMessageBoxes();
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
  kwin32::hooks::setMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "question", "title", MB_OKCANCEL | MB_ICONERROR), IDCANCEL);
  // The answer stays in force for later boxes, so it is put back to IDOK.
  kwin32::hooks::setMessageBoxAnswer(IDOK);
  auto boxes = kwin32::hooks::messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "question");
  EXPECT_EQ(boxes[1].caption, "title");
  EXPECT_EQ(boxes[1].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONERROR));
}

TEST_F(MessageTest, TheIdleScriptActsWhenTheLoopWouldWait) {
  HWND window = makeWindow();
  std::vector<UINT> order;
  int calls = 0;
  // The script runs when the queue is empty and logs WM_NULL as its mark. WM_USER is delivered
  // first; the first run then posts WM_USER + 1, and the second posts the quit message, whose code
  // 7 arrives in wParam. GetMessageA returns 0 for it, so it never enters the order.
  kwin32::hooks::setIdleScript([&] {
    order.push_back(WM_NULL);
    if (++calls == 1) PostMessageA(window, WM_USER + 1, 0, 0);
    else PostQuitMessage(7);
    return true;
  });
  PostMessageA(window, WM_USER, 0, 0);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) order.push_back(message.message);
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_NULL, WM_USER + 1, WM_NULL}));
  // Another thread's loop does not run it.
  std::atomic<bool> ran{false};
  kwin32::hooks::setIdleScript([&] {
    ran = true;
    return false;
  });
  std::thread([] {
    PostQuitMessage(0);
    MSG quit;
    GetMessageA(&quit, nullptr, 0, 0);
  }).join();
  EXPECT_FALSE(ran);
  // The script holds a reference to a local of this test, so it must be removed before the test
  // returns.
  kwin32::hooks::setIdleScript({});
}

}  // namespace
