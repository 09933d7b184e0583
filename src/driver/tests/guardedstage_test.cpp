#include "driver/guardedstage.h"

#include "foundation/klmaxrendprog.h"
#include "foundation/tests/consolerecords.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A stage that fails like host code: with an exception of its own type.
void failingStage() { throw std::runtime_error("stage failed"); }

// The outcome of one guarded stage: whether it ran through, and the text of what left it.
struct Outcome {
  bool completed = false;
  std::string escaped;
};

Outcome runFailing(KUtils::ProgressCallback* progress, StageFailure failure) {
  Outcome outcome;
  try {
    outcome.completed = runGuarded(progress, 1, "Test stage", failure, failingStage);
  } catch (const std::runtime_error& error) {
    outcome.escaped = error.what();
  }
  return outcome;
}

// The log object's report is armed at a render's start: it passes the first exception on, shows
// a box for the second (or passes it on too when boxes are off) and takes later ones silently.
class GuardedStageTest : public ::testing::Test {
protected:
  void SetUp() override {
    kwin32::hooks::clearMessageBoxes();
    kwin32::hooks::setMessageBoxAnswer(IDOK);
    log.console().Init(nullptr, "Kelo messages", nullptr);
    waitForConsole(log.console());
    log.resetExceptionReport();
  }
  void TearDown() override { kwin32::hooks::clearMessageBoxes(); }

  KLMAXRendProg log;
};

TEST_F(GuardedStageTest, StageThatRunsThroughReportsNothing) {
  bool ran = false;
  EXPECT_TRUE(runGuarded(&log, 1, "Quiet stage", StageFailure::goOn, [&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(log.errorCount, 0);
}

TEST_F(GuardedStageTest, FirstFailureIsReportedWithTheLabelAndTheRoadGoesOn) {
  Outcome outcome = runFailing(&log, StageFailure::goOn);
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(outcome.escaped, "");
  EXPECT_EQ(log.errorCount, 1);
  std::vector<ConsoleRecord> console = consoleRecords(log.console());
  ASSERT_FALSE(console.empty());
  EXPECT_NE(console.back().text.find("UNHANDLED EXCEPTION: Test stage"), std::string::npos);
}

TEST_F(GuardedStageTest, FirstFailureOfAnEndingStageLeavesWithTheOriginalException) {
  Outcome outcome = runFailing(&log, StageFailure::passOn);
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(outcome.escaped, "stage failed");
  EXPECT_EQ(log.errorCount, 1);
}

struct LaterFailureCase {
  const char* name;
  StageFailure failure;
  int boxEnabled;
  bool escapes;
  size_t boxes;
};

class LaterFailureTest : public GuardedStageTest, public ::testing::WithParamInterface<LaterFailureCase> {};

TEST_P(LaterFailureTest, SecondFailureFollowsTheReport) {
  const LaterFailureCase& c = GetParam();
  log.exceptionBoxEnabled = c.boxEnabled;
  runFailing(&log, StageFailure::goOn);
  Outcome outcome = runFailing(&log, c.failure);
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(!outcome.escaped.empty(), c.escapes);
  EXPECT_EQ(kwin32::hooks::messageBoxes().size(), c.boxes);
}

// A box that the user answered counts as handled, so even an ending stage returns; without the
// box the report passes the exception on, which only an ending stage lets leave.
INSTANTIATE_TEST_SUITE_P(Reports, LaterFailureTest,
                         ::testing::Values(LaterFailureCase{"GoOnWithBox", StageFailure::goOn, 1, false, 1},
                                           LaterFailureCase{"PassOnWithBox", StageFailure::passOn, 1, false, 1},
                                           LaterFailureCase{"GoOnWithoutBox", StageFailure::goOn, 0, false, 0},
                                           LaterFailureCase{"PassOnWithoutBox", StageFailure::passOn, 0, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GuardedStage, WithoutProgressCallbackOnlyAnEndingStagePassesTheExceptionOn) {
  EXPECT_EQ(runFailing(nullptr, StageFailure::goOn).escaped, "");
  EXPECT_EQ(runFailing(nullptr, StageFailure::passOn).escaped, "stage failed");
}

}  // namespace
