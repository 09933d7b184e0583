/*
 * Pins down how the two lock classes enter, spin, yield and block. The sync hooks count
 * try-enters, Sleep(0) calls and blocking enters across the whole process, so each counting test
 * resets them once the lock is in the state it needs. The remaining tests check reentry, mutual
 * exclusion and the memory layout that the casts to CRITICAL_SECTION rely on.
 */
#include "foundation/criticalsection.h"

#include "eventually.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using kwin32::hooks::enterCalls;
using kwin32::hooks::sleepZeroCalls;
using kwin32::hooks::tryEnterCalls;

TEST(CriticalSection, UncontendedSpinEnterSucceedsAtTheFirstAttempt) {
  CriticalSection lock;
  kwin32::hooks::resetSyncCounters();
  lock.spinEnter();
  EXPECT_EQ(tryEnterCalls.load(), 1);
  EXPECT_EQ(sleepZeroCalls.load(), 0);
  EXPECT_EQ(enterCalls.load(), 0);
  lock.leave();
}

// Try-enter counts seen at each Sleep(0) of the spinning thread; the counters are relaxed, so the
// list is read under its own lock.
std::mutex triesLock;
std::vector<long> triesAtSleep;
void recordTries() {
  std::lock_guard<std::mutex> guard(triesLock);
  triesAtSleep.push_back(tryEnterCalls.load());
}

TEST(CriticalSection, SpinEnterAgainstAHeldLockTriesYieldsThenBlocks) {
  CriticalSection lock;
  std::atomic<bool> holding{false}, release{false}, spinnerHolds{false};
  std::thread holder([&] {
    lock.enter();
    holding = true;
    while (!release) Sleep(1);
    lock.leave();
  });
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  // Reset only after the holder owns the lock: its own enter would otherwise count towards the
  // single blocking enter awaited below.
  kwin32::hooks::resetSyncCounters();
  triesAtSleep.clear();
  kwin32::hooks::onSleepZero = recordTries;
  std::thread spinner([&] {
    lock.spinEnter();
    spinnerHolds = true;
    lock.leave();
  });
  ASSERT_TRUE(eventually([] { return enterCalls.load() == 1; }));
  // The spinner is now in its blocking enter; the holder sleeps with Sleep(1), never Sleep(0).
  EXPECT_EQ(tryEnterCalls.load(), 3000);
  EXPECT_EQ(sleepZeroCalls.load(), 1500);
  Sleep(50);
  EXPECT_FALSE(spinnerHolds.load());
  EXPECT_EQ(tryEnterCalls.load(), 3000);
  kwin32::hooks::onSleepZero = nullptr;
  {
    std::lock_guard<std::mutex> guard(triesLock);
    ASSERT_EQ(triesAtSleep.size(), 1500u);
    // The first yield comes after 1501 tries and each later one after one more try. So 1500 tries
    // run without yielding, the next 1500 yield after each failure, and the last entry is 1501 +
    // 1499 = 3000.
    for (size_t k = 0; k < triesAtSleep.size(); ++k) ASSERT_EQ(triesAtSleep[k], 1501 + static_cast<long>(k)) << k;
  }
  release = true;
  ASSERT_TRUE(eventually([&] { return spinnerHolds.load(); }));
  holder.join();
  spinner.join();
}

TEST(CriticalSection, ReentryPassesAtOnceAndNeedsAsManyLeaves) {
  CriticalSection lock;
  lock.spinEnter();
  kwin32::hooks::resetSyncCounters();
  lock.spinEnter();
  EXPECT_EQ(tryEnterCalls.load(), 1);
  EXPECT_EQ(sleepZeroCalls.load(), 0);
  lock.enter();
  std::atomic<bool> otherHolds{false};
  std::thread other([&] {
    lock.enter();
    otherHolds = true;
    lock.leave();
  });
  // The thread holds the lock three times, so two leaves still keep the other thread out and the
  // third lets it in.
  lock.leave();
  lock.leave();
  Sleep(30);
  EXPECT_FALSE(otherHolds.load());
  lock.leave();
  other.join();
  EXPECT_TRUE(otherHolds.load());
}

TEST(CriticalSection, ExcludesConcurrentSpinningThreads) {
  SpinCriticalSection lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        lock.spinEnter();
        ++counter;
        lock.leave();
      }
    });
  for (auto& thread : threads) thread.join();
  // The counter is a plain long, so overlapping increments could lose updates and leave less than
  // 4 * 5000.
  EXPECT_EQ(counter, 20000);
}

TEST(SpinCriticalSection, AddsNoFieldAndAsksForSpinCount2000) {
  static_assert(sizeof(SpinCriticalSection) == sizeof(CRITICAL_SECTION));
  static_assert(std::is_standard_layout_v<SpinCriticalSection>);
  SpinCriticalSection spinning;
  CriticalSection plain;
  // The cast is valid because the class is standard-layout and exactly as large as the
  // CRITICAL_SECTION it holds.
  EXPECT_EQ(reinterpret_cast<CRITICAL_SECTION*>(&spinning)->SpinCount, 2000u);
  EXPECT_EQ(reinterpret_cast<CRITICAL_SECTION*>(&plain)->SpinCount, 0u);
}

}  // namespace
