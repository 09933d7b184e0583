/*
 * Checks the tick count, local time, processor count and C run-time heap calls, each against the
 * real machine and then as scripted through the hooks. The scripted state is shared by the whole
 * process, so the fixture puts every setting back after each test. Tests against the real clock
 * compare differences within generous bounds, while scripted values are compared exactly.
 */
#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class ScriptedSystem : public ::testing::Test {
 protected:
  // Zero offsets and a zero processor count mean unscripted, as do the empty optionals and the
  // null time.
  void TearDown() override {
    kwin32::hooks::setTickCount(std::nullopt);
    kwin32::hooks::setTickOffset(0);
    kwin32::hooks::setLocalTime(nullptr);
    kwin32::hooks::setClockOffset(0);
    kwin32::hooks::setProcessorCount(0);
    kwin32::hooks::setHeapCheckResult(std::nullopt);
  }
};

TEST_F(ScriptedSystem, TickCountFollowsTheRealClockByDefault) {
  DWORD before = GetTickCount();
  Sleep(30);
  DWORD after = GetTickCount();
  // Unsigned subtraction gives the right distance even if the count wraps between the two
  // readings.
  EXPECT_GE(after - before, 30u);
  EXPECT_LT(after - before, 5000u);
}

TEST_F(ScriptedSystem, TickCountCanBeFixedAndShifted) {
  kwin32::hooks::setTickCount(123456u);
  EXPECT_EQ(GetTickCount(), 123456u);
  Sleep(5);
  EXPECT_EQ(GetTickCount(), 123456u);
  // The fixed count has to go first, so that the offset is measured against the running clock.
  kwin32::hooks::setTickCount(std::nullopt);
  DWORD real = GetTickCount();
  kwin32::hooks::setTickOffset(1000000);
  DWORD shifted = GetTickCount();
  EXPECT_GE(shifted - real, 1000000u);
  // Allows 5 seconds for the time that really passes between the two readings.
  EXPECT_LT(shifted - real, 1005000u);
}

TEST_F(ScriptedSystem, TickCountWrapsAt32Bits) {
  kwin32::hooks::setTickCount(0xFFFFFFFFu);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
}

TEST_F(ScriptedSystem, LocalTimeCanBeFixed) {
  SYSTEMTIME fixed{2007, 3, 4, 15, 13, 5, 9, 250};
  kwin32::hooks::setLocalTime(&fixed);
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(now.wYear, 2007);
  EXPECT_EQ(now.wMonth, 3);
  EXPECT_EQ(now.wDay, 15);
  EXPECT_EQ(now.wHour, 13);
  EXPECT_EQ(now.wMinute, 5);
  EXPECT_EQ(now.wSecond, 9);
  EXPECT_EQ(now.wMilliseconds, 250);
}

TEST_F(ScriptedSystem, LocalTimeIsRealAndCanBeShiftedByADay) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_GE(now.wYear, 2024);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  kwin32::hooks::setClockOffset(24LL * 3600 * 1000);
  SYSTEMTIME tomorrow;
  GetLocalTime(&tomorrow);
  // The remainder takes Saturday, 6, round to Sunday, 0.
  EXPECT_EQ(tomorrow.wDayOfWeek, (now.wDayOfWeek + 1) % 7);
}

TEST_F(ScriptedSystem, ProcessorCountIsTheMachinesUnlessScripted) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
  kwin32::hooks::setProcessorCount(3);
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, 3u);
  kwin32::hooks::setProcessorCount(0);
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST_F(ScriptedSystem, HeapWalkDeliversUsedAndFreeEntriesThenEnds) {
  _HEAPINFO entry{};
  size_t used = 0, all = 0;
  int entries = 0, status;
  // A zeroed entry starts the walk, and each call moves the same record on to the next block, so
  // it must not be cleared inside the loop.
  while ((status = _heapwalk(&entry)) == _HEAPOK) {
    ++entries;
    all += entry._size;
    if (entry._useflag == _USEDENTRY) used += entry._size;
  }
  EXPECT_EQ(status, _HEAPEND);
  EXPECT_GE(entries, 2);
  EXPECT_GT(used, 0u);
  EXPECT_GE(all, used);
  _HEAPINFO bogus{};
  int mark = 0;
  // The address of a local variable is no heap block, so the walk must refuse to go on from it.
  bogus._pentry = &mark;
  EXPECT_EQ(_heapwalk(&bogus), _HEAPBADPTR);
}

TEST_F(ScriptedSystem, HeapCheckAnswerIsScriptable) {
  EXPECT_EQ(_heapchk(), _HEAPOK);
  kwin32::hooks::setHeapCheckResult(_HEAPBADNODE);
  EXPECT_EQ(_heapchk(), _HEAPBADNODE);
  kwin32::hooks::setHeapCheckResult(std::nullopt);
  EXPECT_EQ(_heapchk(), _HEAPOK);
}

}  // namespace
