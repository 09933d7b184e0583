/*
 * Checks the numbered timer slots against a tick count pinned through kwin32::hooks::setTickCount,
 * so that elapsed times come out exact. Each test pins a tick, starts a slot, pins a later tick
 * and compares the milliseconds from stopTimer or the seconds from getTimerSeconds. The pin
 * outlives a test body, so each test ends by passing std::nullopt.
 */
#include "driver/drivertimers.h"

#include "winhooks.h"

#include <gtest/gtest.h>

namespace {

struct TimerCase {
  const char* name;
  DWORD start;
  DWORD elapsed;
  double seconds;
};

class DriverTimersTest : public ::testing::TestWithParam<TimerCase> {
protected:
  void TearDown() override { kwin32::hooks::setTickCount(std::nullopt); }
};

TEST_P(DriverTimersTest, StoppedSlotHoldsTheElapsedTime) {
  const TimerCase& c = GetParam();
  kwin32::hooks::setTickCount(c.start);
  startTimer(3);
  // DWORD addition wraps: 0xFFFFFF00 + 0x200 gives 0x100, a stop tick below the start tick, and
  // the difference must still be 512.
  kwin32::hooks::setTickCount(c.start + c.elapsed);
  EXPECT_EQ(stopTimer(3), static_cast<int>(c.elapsed));
  EXPECT_DOUBLE_EQ(getTimerSeconds(3), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Ticks, DriverTimersTest,
                         ::testing::Values(TimerCase{"Plain", 1000, 1500, 1.5},
                                           TimerCase{"AcrossTheWrap", 0xFFFFFF00u, 0x200, 0.512}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DriverTimers, SlotsAreIndependentAndAStartedSlotHoldsItsStartTick) {
  kwin32::hooks::setTickCount(2000);
  startTimer(6);
  kwin32::hooks::setTickCount(5000);
  startTimer(7);
  EXPECT_DOUBLE_EQ(getTimerSeconds(6), 2.0);
  kwin32::hooks::setTickCount(5250);
  EXPECT_EQ(stopTimer(7), 250);
  EXPECT_EQ(stopTimer(6), 3250);
  kwin32::hooks::setTickCount(std::nullopt);
}

}  // namespace
