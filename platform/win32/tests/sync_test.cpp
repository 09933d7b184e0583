/*
 * Checks events, single and multiple waits, critical sections and the counters behind the sync
 * hooks, with real threads and short real delays. A wait with a time of 0 serves as a poll: it
 * tells whether an object is signalled, and on an auto-reset event it also takes the signal. Tests
 * that need another thread to be blocked first give it some milliseconds to get there, and join it
 * before the handle or section it uses is destroyed. The critical section tests also read the
 * section's own fields, so they depend on its layout and on how its lock state is encoded.
 */
#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions, so 49.9 ms counts as 49 and a lower-bound check cannot pass on a wait
// that ended early.
long elapsedMs(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // The second successful poll shows that the first one did not use up the signal.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Event, AutoResetReleasesOneWait) {
  // Created signalled: the first wait takes the signal and the second finds none.
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

TEST(Event, WaitTimesOutAfterTheGivenTime) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(elapsedMs(start), 50);
  CloseHandle(event);
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] {
    Sleep(20);
    SetEvent(event);
  });
  // The result is the same whether the set comes before or during this wait, since the event keeps
  // its signal until a wait takes it.
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  setter.join();
  CloseHandle(event);
}

TEST(Event, AutoResetWakesExactlyOneOfTwoWaiters) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> woken{0};
  auto waiter = [&] {
    // The waiter that gets no signal leaves after 300 ms, so both joins return and the count can
    // be read.
    if (WaitForSingleObject(event, 300) == WAIT_OBJECT_0) ++woken;
  };
  std::thread a(waiter), b(waiter);
  // Gives both threads time to block, so that the set meets two sleepers rather than an event
  // nobody waits on yet.
  Sleep(50);
  SetEvent(event);
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);
  CloseHandle(event);
}

TEST(WaitForMultipleObjects, AnyReportsTheLowestSignalledIndex) {
  HANDLE events[3] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr),
                      CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  // The higher index is set first, so an answer of 1 must come from the position in the array and
  // not from the order of setting.
  SetEvent(events[2]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  for (HANDLE event : events) CloseHandle(event);
}

TEST(WaitForMultipleObjects, AllWaitsForEveryObjectAndTakesThemTogether) {
  // The first event starts signalled and the second does not, so the all-wait can be half
  // satisfied.
  HANDLE events[2] = {CreateEventA(nullptr, FALSE, TRUE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  // The timed-out all-wait must not have consumed the first auto-reset event.
  std::thread setter([&] {
    Sleep(20);
    SetEvent(events[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
  setter.join();
  // The successful all-wait has reset both auto-reset events, so neither has a signal left.
  EXPECT_EQ(WaitForSingleObject(events[0], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(events[1], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  for (HANDLE event : events) CloseHandle(event);
}

TEST(WaitForSingleObject, FailsOnAClosedHandle) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  // The error code is read straight after the failed call, before another call can replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(WaitForMultipleObjects, RejectsNoHandles) {
  EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CriticalSection, IsReentrantAndNeedsAsManyLeaves) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // Free, it is taken as held, not contended: the leave then wakes no sleeper.
  EXPECT_EQ(section.LockState, 1);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // One enter and one try-enter by the same thread make 2; the section is free again only after
  // two leaves.
  EXPECT_EQ(section.RecursionCount, 2);
  EXPECT_EQ(section.OwningThread, GetCurrentThreadId());
  LeaveCriticalSection(&section);
  // Starts as true, so the false expected below must have been written by the other thread.
  std::atomic<bool> otherGot{true};
  // The attempt needs a thread of its own, because the owner would simply enter again. One leave
  // has been made by now, and the section must still be held.
  std::thread([&] { otherGot = TryEnterCriticalSection(&section) != FALSE; }).join();
  EXPECT_FALSE(otherGot.load());
  LeaveCriticalSection(&section);
  EXPECT_EQ(section.OwningThread, 0u);
  std::thread([&] {
    otherGot = TryEnterCriticalSection(&section) != FALSE;
    // Ownership belongs to a thread, so the one that got in must also be the one to leave.
    if (otherGot) LeaveCriticalSection(&section);
  }).join();
  EXPECT_TRUE(otherGot.load());
  DeleteCriticalSection(&section);
}

// Without a spin count every contended enter sleeps until a leave wakes it.
TEST(CriticalSection, ExcludesOtherThreadsSpinningOrSleeping) {
  for (DWORD spinCount : {0u, 2000u}) {
    CRITICAL_SECTION section;
    InitializeCriticalSectionAndSpinCount(&section, spinCount);
    EXPECT_EQ(section.SpinCount, spinCount);
    // A plain long with no atomic operations: the section alone protects it, and a lapse in
    // exclusion would show as lost increments. 8 threads of 20000 rounds give 160000.
    long counter = 0;
    auto work = [&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&section);
        // The nested enter puts the recursion path under contention too; the first leave must not
        // let another thread in.
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
        LeaveCriticalSection(&section);
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back(work);
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(counter, 160000) << spinCount;
    EXPECT_EQ(section.OwningThread, 0u);
    EXPECT_EQ(section.LockState, 0);
    DeleteCriticalSection(&section);
  }
}

TEST(CriticalSection, ALeaveWakesAThreadAsleepInEnter) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    EnterCriticalSection(&section);
    entered = true;
    LeaveCriticalSection(&section);
  });
  // Time for the waiter to use up any spinning and fall asleep, so that the leave below has a
  // sleeper to wake.
  Sleep(50);
  EXPECT_FALSE(entered.load());
  LeaveCriticalSection(&section);
  waiter.join();
  EXPECT_TRUE(entered.load());
  DeleteCriticalSection(&section);
}

TEST(SyncHooks, CountTryEntersAndZeroSleeps) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  // Clears what earlier calls have counted, so that the exact totals below hold.
  kwin32::hooks::resetSyncCounters();
  TryEnterCriticalSection(&section);
  LeaveCriticalSection(&section);
  Sleep(0);
  // A sleep that is not zero must stay out of the zero-sleep count, just as the try-enter above
  // must stay out of the enter count.
  Sleep(1);
  EnterCriticalSection(&section);
  LeaveCriticalSection(&section);
  EXPECT_EQ(kwin32::hooks::tryEnterCalls.load(), 1);
  EXPECT_EQ(kwin32::hooks::sleepZeroCalls.load(), 1);
  EXPECT_EQ(kwin32::hooks::enterCalls.load(), 1);
  DeleteCriticalSection(&section);
}

}  // namespace
