/*
 * Checks how log lines are built and where they go. A message is formatted, cut, given a number
 * and a timestamp if the sink's flags ask for them, and passed to the sink's file. The same sink
 * serves as a numbered main log and, with flags at 0, as a plain journal. The fixture fixes the
 * local time so that whole lines can be compared, and reads the file back while the sink is still
 * open, so each line must reach it at once.
 */
#include "installer/logsink.h"

#include "installertestsupport.h"

#include <windows.h>
#include <winhooks.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace {

// The iterator's own descriptor for the directory is counted too, but it adds the same one to each
// call, so differences between calls are right.
size_t openDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

class LogSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 29 May 2007, 23:55:40, a Tuesday.
    SYSTEMTIME time{2007, 5, 2, 29, 23, 55, 40, 0};
    kwin32::hooks::setLocalTime(&time);
  }
  // Lifts the fixed time again, so that it does not reach tests outside the fixture.
  void TearDown() override { kwin32::hooks::setLocalTime(nullptr); }

  InstallerScratch scratch{"installer-log"};
  std::string logPath = scratch.path("log.txt");
};

TEST_F(LogSinkTest, MainLogLinesAreNumberedFromZeroAndStamped) {
  FileLogSink sink;
  ASSERT_EQ(sink.openFile(logPath.c_str(), 0), 0);
  logPrintf(sink, "Starting %s", "setup");
  logPrintf(sink, "second");
  EXPECT_EQ(InstallerScratch::readFile(logPath),
            "   0:  [2007/May/29|23:55:40]    Starting setup\r\n"
            "   1:  [2007/May/29|23:55:40]    second\r\n");
  EXPECT_EQ(sink.lineNumber, 2);
}

// Month 0 gives the first name, and 13 and 200 give the last, so a bad clock value cannot index
// outside the names. The day is not padded, the time is.
TEST_F(LogSinkTest, MonthsOutsideTheTableAreClamped) {
  SYSTEMTIME time{};
  time.wYear = 2010;
  time.wDay = 1;
  char stamp[64];
  for (auto [month, name] : {std::pair{0, "Jan"}, {1, "Jan"}, {12, "Dec"}, {13, "Dec"}, {200, "Dec"}}) {
    time.wMonth = static_cast<WORD>(month);
    kwin32::hooks::setLocalTime(&time);
    formatTimestamp(stamp, sizeof(stamp));
    EXPECT_EQ(std::string(stamp), std::string("[2010/") + name + "/1|00:00:00]") << month;
  }
}

TEST_F(LogSinkTest, JournalLinesWithoutFlagsAreTheTextAndCrLf) {
  FileLogSink sink;
  sink.flags = 0;
  ASSERT_EQ(sink.openFile(logPath.c_str(), 0), 0);
  logPrintf(sink, "DIR\t%i\t%s", 2, "C:\\A\\B\\");
  EXPECT_EQ(InstallerScratch::readFile(logPath), "DIR\t2\tC:\\A\\B\\\r\n");
  EXPECT_EQ(sink.lineNumber, 0);
}

// The cut applies to the message alone: CR LF is added after the 1023 characters, so the next line
// still starts on its own.
TEST_F(LogSinkTest, LongMessagesAreCutTo1023CharactersAndEndTheLine) {
  FileLogSink sink;
  sink.flags = 0;
  ASSERT_EQ(sink.openFile(logPath.c_str(), 0), 0);
  logPrintf(sink, "%s", std::string(1500, 'x').c_str());
  EXPECT_EQ(InstallerScratch::readFile(logPath), std::string(1023, 'x') + "\r\n");
}

// Two dropped lines take the numbers 0 and 1, so the first line that reaches the file is number 2.
TEST_F(LogSinkTest, WithoutAFileLinesAreDroppedAndStillCounted) {
  FileLogSink sink;
  logPrintf(sink, "dropped");
  logPrintf(sink, "dropped");
  ASSERT_EQ(sink.openFile(logPath.c_str(), 0), 0);
  logPrintf(sink, "kept");
  EXPECT_EQ(InstallerScratch::readFile(logPath), "   2:  [2007/May/29|23:55:40]    kept\r\n");
}

// The second opening with mode 2 leaves only "new", which shows that the earlier contents were
// emptied and not overwritten from the start.
TEST_F(LogSinkTest, ModeOneAppendsAndOtherModesReplace) {
  InstallerScratch::writeFile(logPath, "old\r\n");
  FileLogSink sink;
  sink.flags = 0;
  ASSERT_EQ(sink.openFile(logPath.c_str(), 1), 0);
  logPrintf(sink, "appended");
  sink.close();
  EXPECT_EQ(InstallerScratch::readFile(logPath), "old\r\nappended\r\n");
  ASSERT_EQ(sink.openFile(logPath.c_str(), 2), 0);
  logPrintf(sink, "new");
  EXPECT_EQ(InstallerScratch::readFile(logPath), "new\r\n");
}

TEST_F(LogSinkTest, AnUnopenablePathAnswersTheSystemErrorAndDropsLines) {
  FileLogSink sink;
  EXPECT_EQ(sink.openFile(scratch.path("missing/log.txt").c_str(), 0), ERROR_PATH_NOT_FOUND);
  logPrintf(sink, "dropped");
  EXPECT_EQ(sink.lineNumber, 1);
  EXPECT_EQ(sink.close(), -1);
}

// /dev/full opens normally and refuses the data, so the failure appears only with the first line.
// Opening another file clears the mark.
TEST_F(LogSinkTest, ALineThatDoesNotReachTheFileMarksTheSinkFailedUntilItOpensAgain) {
  FileLogSink sink;
  sink.flags = 0;
  ASSERT_EQ(sink.openFile("/dev/full", 0), 0);
  EXPECT_FALSE(sink.hasFailed());
  logPrintf(sink, "lost");
  EXPECT_TRUE(sink.hasFailed());
  ASSERT_EQ(sink.openFile(logPath.c_str(), 0), 0);
  EXPECT_FALSE(sink.hasFailed());
  logPrintf(sink, "kept");
  EXPECT_FALSE(sink.hasFailed());
  // Lines dropped for want of a file are no failure: the main log may have none.
  sink.close();
  logPrintf(sink, "dropped");
  EXPECT_FALSE(sink.hasFailed());
}

TEST_F(LogSinkTest, OpeningAgainClosesTheFirstFile) {
  FileLogSink sink;
  sink.flags = 0;
  std::string second = scratch.path("second.txt");
  const size_t before = openDescriptors();
  ASSERT_EQ(sink.openFile(logPath.c_str(), 0), 0);
  logPrintf(sink, "one");
  ASSERT_EQ(sink.openFile(second.c_str(), 0), 0);
  logPrintf(sink, "two");
  // One more than at the start, not two: opening the second file has released the first.
  EXPECT_EQ(openDescriptors(), before + 1);
  EXPECT_EQ(InstallerScratch::readFile(logPath), "one\r\n");
  EXPECT_EQ(InstallerScratch::readFile(second), "two\r\n");
  sink.close();
  EXPECT_EQ(openDescriptors(), before);
}

// With flags at 1 the lines have a number but no timestamp. Both calls take a number; only
// writeLine adds the line end.
TEST(LogSinkBase, HasNoFile) {
  struct Recording : LogSink {
    std::string bytes;
    void write(const char* data, int length) override { bytes.append(data, static_cast<size_t>(length)); }
  } sink;
  sink.flags = 1;
  EXPECT_EQ(sink.openFile("x", 0), -1);
  EXPECT_EQ(sink.close(), -1);
  sink.writeLine("a");
  sink.writeText("b");
  EXPECT_EQ(sink.bytes, "   0:  a\r\n   1:  b");
}

}  // namespace
