/*
 * Exercises the Win32 window calls through two fixtures whose window procedures expose what
 * reached them. WindowTest's procedure appends message numbers to one shared list; a test clears
 * the list, makes a call and compares the list with the expected order. CrossThreadSendTest's
 * procedure compares the window's user data with the current thread, so the answer to WM_USER
 * shows where a send was handled. The cross-thread tests publish window handles through atomics,
 * and a sender waits for the handle before it sends.
 */
#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The list is shared by the windows of the recording class and grows until cleared, so a test
// clears it right before the call whose messages it checks. Entries hold only the message number,
// not the window that got it.
std::vector<UINT>& seen() {
  static std::vector<UINT> list;
  return list;
}

LPVOID createParam = nullptr;

// Records the message before handling it, so messages sent from inside the default handling land
// after the one that caused them. WM_USER answers twice wParam, a result the default procedure
// would not give.
LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  seen().push_back(message);
  // lParam points to a CREATESTRUCTA for this message but means something else for others, so the
  // cast must stay behind the check.
  if (message == WM_CREATE) createParam = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
  if (message == WM_USER) return static_cast<LRESULT>(wParam) * 2;
  return DefWindowProcA(window, message, wParam, lParam);
}

// Holds the procedure that SetWindowLongPtrA returned. It must be set before the subclassed window
// gets its next message, because subclassProcedure forwards to it.
WNDPROC previousProcedure = nullptr;
LRESULT CALLBACK subclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The added 1000 proves that both procedures ran: for wParam 21 the inner one gives 42 and this
  // one 1042.
  if (message == WM_USER) return 1000 + CallWindowProcA(previousProcedure, window, message, wParam, lParam);
  return CallWindowProcA(previousProcedure, window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = recordingProcedure;
    windowClass.lpszClassName = "KELOWINDOWTEST";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    // The list and the thread's queue outlive a single test, so both are emptied here; otherwise
    // leftovers would show up in the next test's expectations.
    seen().clear();
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  void TearDown() override { UnregisterClassA("KELOWINDOWTEST", nullptr); }
  // The position and size are relied on by tests: a child moved to 5,6 under a parent at 10,20 is
  // expected at 15,26 on the screen, and the scroll test counts on a height of 50. For a child
  // window the menu argument carries its id, hence the cast.
  static HWND make(HWND parent = nullptr, DWORD style = 0, int id = 0) {
    return CreateWindowExA(0, "KELOWINDOWTEST", "title", style | (parent ? WS_CHILD : 0), 10, 20, 100, 50, parent,
                           reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), nullptr, nullptr);
  }
};

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesToParentAndChildren) {
  int param = 7;
  createParam = nullptr;
  HWND parent = CreateWindowExA(0, "KELOWINDOWTEST", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, &param);
  ASSERT_NE(parent, nullptr);
  // Compares addresses, so the creation parameter must arrive as the very pointer that was passed.
  EXPECT_EQ(createParam, &param);
  // The whole list is compared, so an additional message during creation, such as WM_SIZE, would
  // also fail the test.
  EXPECT_EQ(seen(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  HWND child = make(parent, 0, 42);
  EXPECT_EQ(GetDlgItem(parent, 42), child);
  EXPECT_EQ(GetParent(child), parent);
  seen().clear();
  ASSERT_TRUE(DestroyWindow(parent));
  // Both windows get WM_DESTROY before either gets WM_NCDESTROY; tearing down one window
  // completely before the other would give an alternating list.
  EXPECT_EQ(seen(), (std::vector<UINT>{WM_DESTROY, WM_DESTROY, WM_NCDESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, UserDataSubclassingTextAndState) {
  HWND window = make();
  // The call returns the value it replaces, which is 0 for a new window.
  EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 99), 0);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 99);
  previousProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProcedure)));
  EXPECT_EQ(previousProcedure, recordingProcedure);
  EXPECT_EQ(SendMessageA(window, WM_USER, 21, 0), 1042);

  ASSERT_TRUE(SetWindowTextA(window, "new text"));
  // Room for four characters and the terminator, so "new text" is cut to "new " and the copied
  // count is 4, while the length query still reports the full 8.
  char text[5];
  EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 4);
  EXPECT_STREQ(text, "new ");
  EXPECT_EQ(GetWindowTextLengthA(window), 8);

  EXPECT_FALSE(IsWindowVisible(window));
  // ShowWindow returns the earlier visibility, so showing a hidden window gives FALSE although it
  // succeeds. EnableWindow likewise returns whether the window was disabled before: FALSE on the
  // first call below, TRUE on the second.
  EXPECT_FALSE(ShowWindow(window, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(EnableWindow(window, FALSE));
  EXPECT_FALSE(IsWindowEnabled(window));
  EXPECT_TRUE(EnableWindow(window, TRUE));
  DestroyWindow(window);
}

TEST_F(WindowTest, MovingSendsPositionChangedThenSizeAndMove) {
  HWND parent = make();
  HWND child = make(parent, 0, 1);
  seen().clear();
  ASSERT_TRUE(SetWindowPos(child, nullptr, 5, 6, 30, 40, SWP_NOZORDER));
  EXPECT_EQ(seen(), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
  RECT client, screen;
  GetClientRect(child, &client);
  GetWindowRect(child, &screen);
  EXPECT_EQ(client.right, 30);
  EXPECT_EQ(client.bottom, 40);
  // A child's position is relative to its parent: 10 + 5 across and 20 + 6 down.
  EXPECT_EQ(screen.left, 15);
  EXPECT_EQ(screen.top, 26);
  seen().clear();
  // Only the width changes, from 30 to 31, yet WM_MOVE is still expected along with WM_SIZE.
  ASSERT_TRUE(MoveWindow(child, 5, 6, 31, 40, FALSE));
  EXPECT_EQ(seen(), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
  DestroyWindow(parent);
}

TEST_F(WindowTest, FocusAndActivationTellOldAndNewWindows) {
  HWND first = make();
  HWND second = make();
  seen().clear();
  SetActiveWindow(first);
  SetFocus(first);
  SetActiveWindow(second);
  // Activating the first window gives one WM_ACTIVATE, since no other was active; activating the
  // second gives two, one for the window losing activation and one for the window gaining it. No
  // focus message follows, because activation here leaves the focus on the first window.
  EXPECT_EQ(seen(), (std::vector<UINT>{WM_ACTIVATE, WM_SETFOCUS, WM_ACTIVATE, WM_ACTIVATE}));
  EXPECT_EQ(GetActiveWindow(), second);
  EXPECT_EQ(GetFocus(), first);
  DestroyWindow(first);
  EXPECT_EQ(GetFocus(), nullptr);
  DestroyWindow(second);
}

// Sends from other threads are handled on the window's thread, one at a time, while it waits
// in GetMessageA.
TEST_F(WindowTest, CrossThreadSendsAreAnsweredByTheOwnerOneAtATime) {
  // The state is static so that the window procedure can reach it without a capture; a lambda with
  // captures could not become a plain WNDPROC.
  struct Shared {
    std::atomic<HWND> window{nullptr};
    std::atomic<DWORD> ownerThread{0};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<bool> wrongThread{false};
  };
  static Shared shared;
  // Fresh for every run of the test, so a repeat never waits on the last run's window.
  shared.window = nullptr;
  shared.ownerThread = 0;
  shared.mostInside = 0;
  shared.wrongThread = false;
  static auto procedure = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != WM_USER) return DefWindowProcA(window, message, wParam, lParam);
    if (GetCurrentThreadId() != shared.ownerThread) shared.wrongThread = true;
    // Counts the calls running at this moment. The sleep below keeps a call inside long enough for
    // a second one to overlap it if sends were not handled one by one, which would raise
    // mostInside above 1.
    int now = ++shared.inside;
    if (now > shared.mostInside) shared.mostInside = now;
    Sleep(1);
    --shared.inside;
    return static_cast<LRESULT>(wParam) + 1;
  };
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = +procedure;
  windowClass.lpszClassName = "KELOSENDTEST";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);

  std::thread owner([] {
    // Stored before the window is published: the main thread waits for the window only, and the
    // procedure compares against this id as soon as sends arrive.
    shared.ownerThread = GetCurrentThreadId();
    shared.window = CreateWindowExA(0, "KELOSENDTEST", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) DispatchMessageA(&message);
    // Reached once WM_QUIT ends the loop. A window can be destroyed only by the thread that
    // created it, so this belongs here and not in the main thread.
    DestroyWindow(shared.window);
  });
  while (shared.window == nullptr) Sleep(1);
  HWND window = shared.window;
  std::vector<std::thread> senders;
  std::atomic<int> wrongAnswers{0};
  // The senders use separate ranges of numbers, so an answer delivered to the wrong sender is
  // noticed. Sender 3 ends with 319 and must get 320.
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        if (SendMessageA(window, WM_USER, static_cast<WPARAM>(t * 100 + i), 0) != t * 100 + i + 1) ++wrongAnswers;
    });
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(wrongAnswers, 0);
  EXPECT_FALSE(shared.wrongThread);
  EXPECT_EQ(shared.mostInside, 1);
  // Posted only after the senders are joined, so the owner keeps answering until the last send is
  // done.
  PostThreadMessageA(shared.ownerThread, WM_QUIT, 0, 0);
  owner.join();
  UnregisterClassA("KELOSENDTEST", nullptr);
}

TEST_F(WindowTest, SendToAWindowWhoseThreadEndedAnswersZeroAtOnce) {
  std::atomic<HWND> window{nullptr};
  std::thread([&] {
    window = make();
  }).join();
  // The procedure would have answered 10 for wParam 5, so 0 shows that it did not run.
  EXPECT_EQ(SendMessageA(window, WM_USER, 5, 0), 0);
  EXPECT_FALSE(IsWindow(window));
}

// Answers WM_USER with wParam + 1 on the window's own thread (its user data), -1 on any other.
LRESULT CALLBACK ownerAnsweringProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_USER) return DefWindowProcA(window, message, wParam, lParam);
  if (static_cast<DWORD>(GetWindowLongPtrA(window, GWLP_USERDATA)) != GetCurrentThreadId()) return -1;
  return static_cast<LRESULT>(wParam) + 1;
}

class CrossThreadSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = ownerAnsweringProcedure;
    windowClass.lpszClassName = "KELOPEERTEST";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
  }
  void TearDown() override { UnregisterClassA("KELOPEERTEST", nullptr); }
  // A window of the calling thread, made with nothing left in the thread's queue (a thread of the
  // same id before may have left some).
  static HWND make() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    HWND window = CreateWindowExA(0, "KELOPEERTEST", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Set after creation, so a WM_USER handled before this point would not match the thread and
    // would get -1. Callers therefore publish the handle only after make returns.
    SetWindowLongPtrA(window, GWLP_USERDATA, static_cast<LONG_PTR>(GetCurrentThreadId()));
    return window;
  }
};

// Each thread answers the other's send while it waits for the answer to its own, so two threads
// sending to each other at the same moment both get their answers.
TEST_F(CrossThreadSendTest, ThreadsSendingToEachOtherAtOnceAnswerEachOther) {
  constexpr int sends = 2000;
  std::atomic<HWND> windows[2] = {nullptr, nullptr};
  std::atomic<int> ready{0};
  std::atomic<int> finished{0};
  std::atomic<int> wrongAnswers{0};
  auto peer = [&](int self) {
    windows[self] = make();
    // Counted after the handle is stored, so seeing 2 means that both entries of windows can be
    // used.
    ++ready;
    while (ready < 2) Sleep(0);
    for (int i = 0; i < sends; ++i)
      if (SendMessageA(windows[1 - self], WM_USER, static_cast<WPARAM>(i), 0) != i + 1) ++wrongAnswers;
    // The other may still be sending: answer until it is done too.
    ++finished;
    // The peek loop is there for its side effect: PeekMessageA also handles sends waiting for this
    // thread. Leaving right after the own sends could strand the other thread's remaining ones.
    MSG message;
    while (finished < 2) PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    DestroyWindow(windows[self]);
  };
  std::thread first(peer, 0);
  std::thread second(peer, 1);
  first.join();
  second.join();
  EXPECT_EQ(wrongAnswers, 0);
}

// A send waiting while the owner does not look at its queue is released with 0 when the window is
// destroyed or its thread ends, and the window never handles it. No error is set: the window was
// alive when the send was made.
TEST_F(CrossThreadSendTest, AWaitingSendIsReleasedWhenItsWindowGoesOrItsThreadEnds) {
  for (bool destroy : {true, false}) {
    SCOPED_TRACE(destroy ? "window destroyed" : "thread ended");
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> released{false};
    std::thread owner([&] {
      HWND made = make();
      window = made;
      // Returns once a send waits for this thread, without answering it.
      EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE), WAIT_OBJECT_0);
      // Ending the thread without destroying the window is the second case; the send must then be
      // released by the thread's end alone.
      if (!destroy) return;
      DestroyWindow(made);
      // The thread stays, so only the window's end can release the send.
      for (int wait = 0; wait < 5000 && !released; ++wait) Sleep(1);
      // The wait is bounded at 5000 sleeps of 1 ms, so a send still waiting after that is reported
      // here as a failure.
      EXPECT_TRUE(released);
    });
    while (window == nullptr) Sleep(1);
    // Clears the error first, so the later check sees only what the send itself left behind.
    SetLastError(NO_ERROR);
    EXPECT_EQ(SendMessageA(window, WM_USER, 7, 0), 0);
    released = true;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    owner.join();
    EXPECT_FALSE(IsWindow(window));
  }
}

TEST_F(WindowTest, PaintFollowsInvalidationAndScrollsAreRecorded) {
  // The window must be visible for WM_PAINT to be produced. The messages from its creation are
  // dispatched first, so that the later WM_PAINT can only come from InvalidateRect.
  HWND window = make(nullptr, WS_VISIBLE);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  RECT area{1, 2, 30, 12};
  ASSERT_TRUE(InvalidateRect(window, &area, FALSE));
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_PAINT));
  PAINTSTRUCT paint;
  // BeginPaint hands over the invalid area and marks it valid, which is why no further WM_PAINT is
  // found after EndPaint.
  HDC dc = BeginPaint(window, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(paint.rcPaint.left, 1);
  EXPECT_EQ(paint.rcPaint.bottom, 12);
  EndPaint(window, &paint);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

  // Drops the records made so far, so that the scroll is the only one counted below.
  kwin32::hooks::clearDrawRecords();
  RECT update;
  // Moving the content up by 10 in a window 50 high uncovers the rows from 40 to 50, a single
  // rectangle.
  EXPECT_EQ(ScrollWindowEx(window, 0, -10, nullptr, nullptr, nullptr, &update, SW_INVALIDATE), SIMPLEREGION);
  EXPECT_EQ(update.top, 40);
  EXPECT_EQ(update.bottom, 50);
  auto records = kwin32::hooks::drawRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, kwin32::hooks::DrawRecord::scrollKind);
  EXPECT_EQ(records[0].dy, -10);
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageA(&message);
  DestroyWindow(window);
}

TEST_F(WindowTest, ScrollBarsClampThePositionIntoRangeAndPage) {
  HWND window = make();
  // The largest position is the one whose page still ends at the maximum: 99 - 10 + 1 = 90, so the
  // requested 500 becomes 90.
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 500, 0};
  EXPECT_EQ(SetScrollInfo(window, SB_VERT, &info, TRUE), 90);
  info.nPos = -3;
  // With only SIF_POS set, range and page keep their earlier values, which the read below
  // confirms.
  info.fMask = SIF_POS;
  EXPECT_EQ(SetScrollInfo(window, SB_VERT, &info, TRUE), 0);
  SCROLLINFO read{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(window, SB_VERT, &read));
  EXPECT_EQ(read.nMax, 99);
  EXPECT_EQ(read.nPage, 10u);
  EXPECT_EQ(GetScrollPos(window, SB_HORZ), 0);
  DestroyWindow(window);
}

}  // namespace
