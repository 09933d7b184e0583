/*
 * Drives the log through its fixture and compares what arrives at its outputs: the file, the
 * console window, the host's system log and the host's progress callback. Where a test calls
 * mark(), it then reads back what was added since, so earlier entries do not disturb it. Message
 * level and verbosity decide the routing, while progress calls also carry the host's stop answer
 * back into the abort flag. Timed titles depend on a tick count that the tests set themselves. The
 * last tests write from several threads and run a pool job against the log.
 */
#include "foundation/klmaxrendprog.h"

#include "foundation/errorchain.h"
#include "foundation/winthreadmanager.h"
#include "logtestfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

struct RoutingCase {
  int level;
  int copyToHostLog;
  const char* line;  // the file line after the time stamp
  bool console;
  DWORD hostType;  // 0: no host log entry
  int errors;
  int warnings;
};

TEST_F(LogTest, EachLevelReachesTheFileAndWithinTheVerbosityTheConsoleAndHostLog) {
  // The rows probe both sides of the range edges: 9999 is an error and 10000 a warning, 19999 a
  // warning and 20000 plain text. Level -1 takes no prefix and raises no counter. With
  // copyToHostLog at 0 a warning stays out of the host log, while an error at level 0 still gets
  // there.
  const RoutingCase cases[] = {
      {30000, 1, "message", false, 0, 0, 0},
      {20000, 1, "message", true, SYSLOG_INFO, 0, 0},
      {20000, 0, "message", true, 0, 0, 0},
      {0, 0, "error: message", true, SYSLOG_ERROR, 1, 0},
      {9999, 1, "error: message", true, SYSLOG_ERROR, 1, 0},
      {10000, 1, "warning: message", true, SYSLOG_WARN, 0, 1},
      {19999, 0, "warning: message", true, 0, 0, 1},
      {-1, 1, "message", true, SYSLOG_INFO, 0, 0},
      {40000, 1, "message", false, 0, 0, 0},
  };
  for (const RoutingCase& c : cases) {
    SCOPED_TRACE(c.level);
    log.copyToHostLog = c.copyToHostLog;
    log.resetCounters();
    mark();
    log.logMessage(0, c.level, "message");
    EXPECT_EQ(fileSinceMark(), std::vector<std::string>{stamp + c.line});
    std::vector<ConsoleRecord> console = consoleSinceMark();
    ASSERT_EQ(console.size(), c.console ? 1u : 0u);
    if (c.console) {
      // The console keeps 21 bits of the level.
      EXPECT_EQ(console[0].level, c.level & 0x1FFFFF);
      EXPECT_EQ(console[0].text, c.line);
    }
    std::vector<LogSys::Entry> host = hostSinceMark();
    ASSERT_EQ(host.size(), c.hostType ? 1u : 0u);
    if (c.hostType) {
      EXPECT_EQ(host[0].type, c.hostType | SYSLOG_BROADCAST);
      EXPECT_FALSE(host[0].dialogue);
      EXPECT_EQ(host[0].title, "");
      EXPECT_EQ(host[0].text, "[Kelo] message\n");
    }
    EXPECT_EQ(log.errorCount, c.errors);
    EXPECT_EQ(log.warningCount, c.warnings);
  }
}

TEST_F(LogTest, TheConsoleGetsTheBodyBelowFullVerbosityAndTheWholeLineAtIt) {
  log.increaseIndent();
  log.logMessage(0, 10000, "careful %i", 3);
  log.setVerbosity(4);
  log.logMessage(0, 10000, "careful %i", 4);
  std::vector<ConsoleRecord> console = consoleSinceMark();
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0].text, "warning: careful 3");
  EXPECT_EQ(console[1].text, stamp + "  warning: careful 4");
  EXPECT_EQ(fileSinceMark()[1], stamp + "  warning: careful 4");
}

TEST_F(LogTest, VerbosityChoicesSetTheHighestLevelShown) {
  const std::pair<int, int> choices[] = {{1, 9999},  {2, 19999}, {3, 29999},
                                         {4, 39999}, {0, 39999}, {5, 39999}};
  // Choices 0 and 5 lie outside 1 to 4 and act like 4. For choice 1 the message at 9999 is shown
  // and the one at 10000 is not, yet the file receives both.
  for (auto [choice, highest] : choices) {
    SCOPED_TRACE(choice);
    log.setVerbosity(choice);
    mark();
    log.logMessage(0, highest, "shown");
    log.logMessage(0, highest + 1, "hidden");
    std::vector<ConsoleRecord> console = consoleSinceMark();
    ASSERT_EQ(console.size(), 1u);
    EXPECT_EQ(console[0].level, highest);
    EXPECT_EQ(fileSinceMark().size(), 2u);
  }
}

TEST_F(LogTest, LineEndsInTheFormatAreDroppedButThoseInArgumentsStay) {
  // The line ends in the format vanish without a blank in their place, so one, two and the
  // argument three join into a single word.
  log.logMessage(0, 20000, "one\r\ntwo\n%s\n", "three");
  // The text given to info keeps its line ends, as an argument does. In the file it therefore
  // spreads over three lines, the last one empty.
  log.info("four\nfive\n");
  EXPECT_EQ(fileSinceMark(), (std::vector<std::string>{stamp + "onetwothree", stamp + "four", "five", ""}));
  std::vector<ConsoleRecord> console = consoleSinceMark();
  ASSERT_EQ(console.size(), 2u);
  // The console shows the argument's line ends as blanks.
  EXPECT_EQ(console[1].text, "four five ");
}

TEST_F(LogTest, TheLevelOperationsUseTheEdgesOfTheirRanges) {
  log.setVerbosity(4);
  log.debug("d%i", 1);
  log.warning("w%i", 2);
  log.error("e%i", 3);
  log.info("i%i", 4);
  log.printErrors(ErrorChain("Load", 2, "missing"));
  std::vector<ConsoleRecord> console = consoleSinceMark();
  ASSERT_EQ(console.size(), 5u);
  const std::pair<int, std::string> expected[] = {{39999, "d1"},
                                                  {19999, "warning: w2"},
                                                  {9999, "error: e3"},
                                                  {20000, "i4"},
                                                  {0, "error: [Load] missing"}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(console[i].level, expected[i].first);
    EXPECT_EQ(console[i].text, stamp + expected[i].second);
  }
  EXPECT_EQ(log.errorCount, 2);
  EXPECT_EQ(log.warningCount, 1);
  log.resetCounters();
  EXPECT_EQ(log.errorCount, 0);
  EXPECT_EQ(log.warningCount, 0);
}

TEST_F(LogTest, IndentationIsTwoBlanksPerLevelAndStopsAt400Characters) {
  log.increaseIndent();
  log.increaseIndent();
  log.logMessage(0, 20000, "two");
  // Together with the two earlier calls this makes 250 levels, or 500 blanks. They are cut so that
  // stamp and indentation end at 400 characters, which leaves room for the text.
  for (int i = 0; i < 248; ++i) log.increaseIndent();
  log.logMessage(0, 20000, "deep");
  // 252 decreases against 250 increases ask for two levels below zero; the next line must simply
  // start without blanks.
  for (int i = 0; i < 252; ++i) log.decreaseIndent();
  log.logMessage(0, 20000, "below zero");
  std::vector<std::string> lines = fileSinceMark();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], stamp + "    two");
  EXPECT_EQ(lines[1], stamp + std::string(400 - stamp.size(), ' ') + "deep");
  EXPECT_EQ(lines[2], stamp + "below zero");
}

TEST_F(LogTest, ALongMessageIsCutAt500Characters) {
  log.logMessage(0, 0, "%s", std::string(600, 'x').c_str());
  std::vector<std::string> lines = fileSinceMark();
  ASSERT_EQ(lines.size(), 1u);
  // The limit covers the whole line, so the stamp and the 7 characters of the prefix take their
  // share of the 500.
  EXPECT_EQ(lines[0], stamp + "error: " + std::string(500 - stamp.size() - 7, 'x'));
}

TEST_F(LogTest, ADisabledLogDropsLevelsFromZeroUpButWritesNegativeOnes) {
  log.disableLog();
  log.logMessage(0, 0, "dropped");
  log.logMessage(0, 30000, "dropped");
  // A negative level bypasses the switch and still reaches the host log, while the dropped
  // messages do not even raise the counters.
  log.logMessage(0, -1, "kept");
  EXPECT_EQ(fileSinceMark(), std::vector<std::string>{stamp + "kept"});
  EXPECT_EQ(log.errorCount, 0);
  EXPECT_EQ(hostSinceMark().size(), 1u);
  log.enableLog();
  log.logMessage(0, 0, "again");
  EXPECT_EQ(fileSinceMark().back(), stamp + "error: again");
  EXPECT_EQ(log.errorCount, 1);
}

TEST_F(LogTest, AHostBelowRelease7000GetsNoSystemLogEntries) {
  Interface* core = GetCOREInterface();
  DWORD version = core->getHostVersion();
  // The release number sits in the upper 16 bits of the version, hence the shift. The old value is
  // put back below because the core outlives this test.
  core->setHostVersion(6999u << 16);
  log.logMessage(0, 0, "old host");
  core->setHostVersion(7000u << 16);
  log.logMessage(0, 0, "new host");
  core->setHostVersion(version);
  std::vector<LogSys::Entry> host = hostSinceMark();
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0].text, "[Kelo] new host\n");
}

TEST_F(LogTest, ProgressIsHalvedForTheHostUntilTheTotalIsAt32000) {
  RecordingHost host;
  log.setHostCallback(&host, 0);
  log.setProgress(50000);
  log.setTotal(100000);
  // checkAbort also reports to the host. The total of 100000 is halved twice to 25000, and the
  // position goes along from 50000 to 12500.
  log.checkAbort();
  log.setTotal(32000);
  log.setProgress(16000);
  // 64002 is halved to 32001, still above 32000, and then to 16000 by integer division. The
  // getters keep the unscaled values.
  log.setTotal(64002);
  log.setProgress(64002);
  EXPECT_EQ(log.getTotal(), 64002u);
  EXPECT_EQ(log.getProgress(), 64002u);
  EXPECT_EQ(host.progress,
            (std::vector<std::pair<int, int>>{{50000, 0}, {12500, 25000}, {16000, 32000}, {16000, 16000}}));
  log.setSyncValue(7);
  // This call hands the host the unscaled pair and returns the sync value.
  EXPECT_EQ(log.syncHostProgress(), 7);
  EXPECT_EQ(host.progress.back(), std::make_pair(64002, 64002));
  EXPECT_EQ(log.getSelf(0), &log);
}

TEST_F(LogTest, PercentLinesAreLoggedForEachNewTenth) {
  log.setTotal(100);
  // 5 and 9 stay below the first tenth. 25 opens a new tenth and is printed as 25, while the
  // repeated 25 and the step back to 20 remain in that tenth and print nothing.
  for (unsigned position : {5u, 9u, 10u, 25u, 25u, 20u, 100u}) log.setProgress(position);
  EXPECT_EQ(fileSinceMark(), (std::vector<std::string>{stamp + "10 % completed.", stamp + "25 % completed.",
                                                       stamp + "100 % completed."}));
  mark();
  // Percent lines need both the host log switch and a nonzero total; taking away one of them
  // silences the line.
  log.copyToHostLog = 0;
  log.setProgress(0);
  log.setProgress(50);
  log.copyToHostLog = 1;
  log.setTotal(0);
  log.setProgress(90);
  EXPECT_TRUE(fileSinceMark().empty());
}

TEST_F(LogTest, PercentsOfLargeTotalsDoNotOverflow) {
  log.setTotal(4000000000u);
  // 3000000000 times 100 does not fit in 32 bits, so a plain 32-bit product would give a wrong
  // percentage.
  log.setProgress(3000000000u);
  EXPECT_EQ(fileSinceMark(), std::vector<std::string>{stamp + "75 % completed."});
}

TEST_F(LogTest, TheHostsStopAnswerSetsTheAbortFlagAndCheckAbortLogsIt) {
  EXPECT_EQ(log.checkAbort(), 0);
  RecordingHost host;
  log.setHostCallback(&host, 0);
  EXPECT_EQ(log.checkAbort(), 0);
  host.answer = 0;
  // An answer of 0 means stop. setProgress sets the flag without a message, and checkAbort then
  // finds it already set and returns 1 without logging.
  log.setProgress(1);
  EXPECT_EQ(log.getAbort(), 1);
  EXPECT_EQ(log.checkAbort(), 1);
  EXPECT_TRUE(fileSinceMark().empty());
  // With the flag cleared, checkAbort has to learn of the stop from the host itself, and that
  // discovery writes the line.
  log.setAbort(0);
  EXPECT_EQ(log.checkAbort(), 1);
  EXPECT_EQ(fileSinceMark(), std::vector<std::string>{stamp + "Cancelled."});
  log.setHostCallback(nullptr, 0);
  log.setAbort(0);
  host.progress.clear();
  EXPECT_EQ(log.checkAbort(), 0);
  EXPECT_TRUE(host.progress.empty());
}

// The tree builds find the flag through the core's interface and read it in place of getAbort.
TEST_F(LogTest, GetAbortAnswersTheAbortFlagThatTheCoresInterfaceLeadsTo) {
  // dynamic_cast finds the flag by way of the complete object, which works as long as the callback
  // interface is polymorphic and the log derives publicly from AbortFlag.
  const AbortFlag* flag = dynamic_cast<const AbortFlag*>(static_cast<KUtils::ProgressCallback*>(&log));
  ASSERT_EQ(flag, static_cast<const AbortFlag*>(&log));
  RecordingHost host;
  log.setHostCallback(&host, 0);
  EXPECT_EQ(flag->aborted(), 0);
  host.answer = 0;
  log.setProgress(1);
  EXPECT_EQ(flag->aborted(), 1);
  log.setAbort(0);
  EXPECT_EQ(flag->aborted(), 0);
  EXPECT_EQ(log.checkAbort(), 1);
  EXPECT_EQ(flag->aborted(), 1);
  log.setHostCallback(nullptr, 0);
  log.setAbort(0);
  EXPECT_EQ(flag->aborted(), log.getAbort());
}

TEST_F(LogTest, TitlesGoToTheHostAndAreLoggedWhenNoTimerRuns) {
  log.setTitle("no host yet");
  RecordingHost host;
  log.setHostCallback(&host, 0);
  log.setTitle("Preparing");
  log.startTimer();
  log.setTitle("Rendering");
  EXPECT_EQ(host.titles, (std::vector<std::string>{"Preparing", "Rendering"}));
  EXPECT_EQ(fileSinceMark(), std::vector<std::string>{stamp + "Preparing"});
  log.stopTimer();
  EXPECT_EQ(host.titles.back(), "Rendering: done [00:00:00.0]");
}

TEST_F(LogTest, TheTimedTitleShowsElapsedAndEstimatedTimeEveryHalfSecond) {
  RecordingHost host;
  log.setHostCallback(&host, 0);
  log.setTitle("Rendering");
  log.setTotal(100);
  log.startTimer();
  host.titles.clear();
  // Timing starts at tick 10000. Now 600 ms have passed for 25 of 100, which extrapolates to 600 *
  // 100 / 25 = 2400 ms in total.
  kwin32::hooks::setTickCount(10600);
  log.setProgress(25);
  kwin32::hooks::setTickCount(10900);
  // Only 300 ms after the last shown title, this call leaves the title as it is.
  log.setProgress(30);
  const char* building = "Building";
  log.pushTitle(building);
  kwin32::hooks::setTickCount(11000);
  log.setProgress(50);
  log.popTitle();
  kwin32::hooks::setTickCount(10000 + 3723400);
  // 3723400 ms are 1 h, 2 min and 3.4 s. A position of 0 allows no extrapolation, so the estimate
  // is shown as zero.
  log.setProgress(0);
  // The 3.46 s part is rounded to the nearest tenth and appears as 3.5.
  kwin32::hooks::setTickCount(10000 + 3723460);
  log.stopTimer();
  EXPECT_EQ(host.titles, (std::vector<std::string>{
                             "Rendering [00:00:00.6] [00:00:02.4 est]",
                             "Building [00:00:01.0] [00:00:02.0 est]",
                             "Rendering [01:02:03.4] [00:00:00.0 est]",
                             "Rendering: done [01:02:03.5]",
                         }));
  kwin32::hooks::setTickCount(20000);
  log.setProgress(10);
  EXPECT_EQ(host.titles.size(), 4u);
}

TEST_F(LogTest, TheTitleStackHolds1024TitlesAndSetTitleEmptiesIt) {
  RecordingHost host;
  log.setHostCallback(&host, 0);
  log.setTitle("base");
  std::vector<std::string> titles;
  for (int i = 0; i < 1025; ++i) titles.push_back("title " + std::to_string(i));
  // The strings are complete before the first push, so the vector cannot grow and move the text
  // behind pointers the log may hold.
  for (const std::string& title : titles) log.pushTitle(title.c_str());
  // Reveals the top of the stack through the host: a restarted timer and a tick 500 ms later bring
  // out a timed title, and the part before its bracket is returned. Setting the tick back to 10000
  // gives the next startTimer the same base.
  auto shownTop = [&](DWORD tick) {
    log.startTimer();
    kwin32::hooks::setTickCount(tick);
    log.setProgress(1);
    std::string shown = host.titles.back();
    kwin32::hooks::setTickCount(10000);
    return shown.substr(0, shown.find(" ["));
  };
  // The 1025th push found the stack full and was dropped, so title 1023 is on top.
  EXPECT_EQ(shownTop(10500), "title 1023");
  for (int i = 0; i < 1023; ++i) log.popTitle();
  EXPECT_EQ(shownTop(10500), "title 0");
  // The first pop empties the stack and the second meets an empty one, which must leave the base
  // title in place.
  log.popTitle();
  log.popTitle();
  EXPECT_EQ(shownTop(10500), "base");
  log.pushTitle(titles[5].c_str());
  log.setTitle("fresh");
  EXPECT_EQ(shownTop(10500), "fresh");
}

LRESULT CALLBACK countingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return message == WM_USER ? static_cast<LRESULT>(wParam) : DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(LogTest, PumpMessagesDispatchesTheMainWindowsMessagesWhenEnabled) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = countingProcedure;
  windowClass.lpszClassName = "KELOLOGTESTMAIN";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  HWND mainWindow =
      CreateWindowExA(0, "KELOLOGTESTMAIN", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HWND other = CreateWindowExA(0, "KELOLOGTESTMAIN", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  GetCOREInterface()->setMainHWnd(mainWindow);
  PostMessageA(mainWindow, WM_USER, 1, 0);
  PostMessageA(other, WM_USER, 2, 0);
  PostMessageA(mainWindow, WM_USER, 3, 0);

  EXPECT_EQ(log.getPumpMessages(), 0);
  EXPECT_EQ(log.pumpMessages(), 0);
  MSG message;
  // PM_NOREMOVE looks without taking, so the message is still there for the pump once it is
  // enabled.
  EXPECT_TRUE(PeekMessageA(&message, mainWindow, 0, 0, PM_NOREMOVE));
  log.setHostCallback(nullptr, 1);
  EXPECT_EQ(log.getPumpMessages(), 1);
  EXPECT_EQ(log.pumpMessages(), 0);
  EXPECT_FALSE(PeekMessageA(&message, mainWindow, 0, 0, PM_NOREMOVE));
  // A null window filter accepts messages for whichever window of this thread. The first one found
  // belongs to the other window, so the pump did not touch it.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.hwnd, other);

  GetCOREInterface()->setMainHWnd(nullptr);
  DestroyWindow(mainWindow);
  DestroyWindow(other);
  UnregisterClassA("KELOLOGTESTMAIN", nullptr);
}

TEST_F(LogTest, InitOpensConsoleAndFileAndDoneClosesThem) {
  log.closeLog();
  EXPECT_EQ(log.console().window(), nullptr);
  HWND owner = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  GetCOREInterface()->setMainHWnd(owner);
  RecordingHost host;
  log.setHostCallback(&host, 1);
  // Abort flag, indentation and host callback are set on purpose, since init must clear them. The
  // checks below look for a flag of 0, an unindented line and no progress reports.
  log.setAbort(1);
  log.increaseIndent();
  kwin32::hooks::clearDebugOutput();
  EXPECT_EQ(log.init(), 0);
  GetCOREInterface()->setMainHWnd(nullptr);
  HWND console = waitForConsole(log.console());
  // The window's thread writes its own line whenever it gets there.
  std::string output = kwin32::hooks::debugOutput();
  const std::string windowLine = "[ConsoleWindowData] init().\n";
  // The window's line is cut out wherever it stands, so that the remaining lines can be compared
  // in a fixed order.
  ASSERT_NE(output.find(windowLine), std::string::npos);
  output.erase(output.find(windowLine), windowLine.size());
  EXPECT_EQ(output,
            "[KLMAXRendProg] Creating console window.\n[WinConsole] Init(), title=Kelo messages\n"
            "[KLMAXRendProg] Creating the console.\n"
            "[KLMAXRendProg] Creating log file.\n[KLMAXRendProg] Printing system info.\n"
            "[KLMAXRendProg] Console created.\n[KLMAXRendProg] Initialized.\n");
  char title[64] = "";
  GetWindowTextA(console, title, sizeof title);
  EXPECT_STREQ(title, "Kelo messages");
  EXPECT_EQ(GetWindow(console, GW_OWNER), owner);
  EXPECT_FALSE(IsWindowVisible(console));
  EXPECT_EQ(log.getAbort(), 0);
  log.setProgress(3);
  EXPECT_TRUE(host.progress.empty());
  log.showConsole();
  EXPECT_TRUE(IsWindowVisible(console));
  log.hideConsole();
  EXPECT_FALSE(IsWindowVisible(console));
  log.logMessage(0, 20000, "flat");
  EXPECT_EQ(linesOf("c:/kelolog.txt").back(), stamp + "flat");
  EXPECT_EQ(consoleRecords(log.console()).back(), (ConsoleRecord{20000, "flat"}));

  log.setHostCallback(&host, 0);
  EXPECT_EQ(log.done(), -1);
  EXPECT_EQ(log.console().window(), nullptr);
  EXPECT_FALSE(IsWindow(console));
  log.setProgress(4);
  EXPECT_TRUE(host.progress.empty());
  log.logMessage(0, 20000, "after");
  // The text logged after done does not arrive; the file still ends with the closing rule of 60
  // equals signs.
  EXPECT_EQ(linesOf("c:/kelolog.txt").back(), stamp + std::string(60, '='));

  // A render server logs without a window.
  log.initConsole(0);
  EXPECT_EQ(log.console().window(), nullptr);
  DestroyWindow(owner);
}

TEST_F(LogTest, LinesOfManyThreadsNeverInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 500; ++i) log.logMessage(0, 20000, "thread %i line %i", t, i);
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> lines = fileSinceMark();
  ASSERT_EQ(lines.size(), 2000u);
  int next[4] = {0, 0, 0, 0};
  for (const std::string& line : lines) {
    int thread = -1;
    int index = -1;
    char tail = 0;
    ASSERT_EQ(line.rfind(stamp, 0), 0u) << line;
    // The trailing %c would catch a character after the index. A result of 2 therefore means that
    // the line ends there, while one glued to another line would give 3.
    ASSERT_EQ(std::sscanf(line.c_str() + stamp.size(), "thread %d line %d%c", &thread, &index, &tail), 2)
        << line;
    ASSERT_TRUE(thread >= 0 && thread < 4) << line;
    EXPECT_EQ(index, next[thread]++);
  }
}

TEST_F(LogTest, TheConsoleGetsEveryLineOfEightThreadsWholeInTheFilesOrderUpToTheVerbosity) {
  log.setVerbosity(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this, t] {
      // One message in four has level 30000, above the 29999 that verbosity 3 shows. Of 40 per
      // thread 30 remain, 240 in total.
      for (int i = 0; i < 40; ++i) log.logMessage(0, i % 4 == 3 ? 30000 : 20000, "thread %i line %i", t, i);
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> shown;
  // The index after the last blank repeats the sender's rule, so lines of level 30000 are left out
  // and the rest keep the order of the file.
  for (const std::string& line : fileSinceMark())
    if (line.find("line ") != std::string::npos && std::atoi(line.c_str() + line.rfind(' ') + 1) % 4 != 3)
      shown.push_back(line.substr(stamp.size()));
  ASSERT_EQ(shown.size(), 8u * 30u);
  std::vector<ConsoleRecord> console = consoleSinceMark();
  std::vector<std::string> texts;
  for (const ConsoleRecord& record : console) {
    EXPECT_EQ(record.level, 20000);
    texts.push_back(record.text);
  }
  EXPECT_EQ(texts, shown);
}

// A job for the pool that reports nothing itself.
class IdleJob : public KUtils::ThreadJob {
 public:
  // The flag is a plain int that another thread may write, hence the atomic load. The short sleep
  // keeps the waiting loop from using up a core.
  void run(int* abortFlag, int*, int, int) override {
    while (__atomic_load_n(abortFlag, __ATOMIC_RELAXED) == 0 && !released.load()) Sleep(1);
  }
  std::atomic<bool> released{false};
};

TEST_F(LogTest, ThePoolReportsToTheLogAndStopsWhenTheHostAnswersStop) {
  KUtils::ThreadManager* pool = newThreadManager();
  RecordingHost host;
  // The host answers stop from the beginning, so the abort flag rather than finished work is what
  // ends the two threads.
  host.answer = 0;
  log.setHostCallback(&host, 0);
  IdleJob job;
  EXPECT_NE(pool->runParallel(2, &job, &log, 0), 0);
  EXPECT_EQ(log.getAbort(), 1);
  EXPECT_EQ(fileSinceMark(),
            (std::vector<std::string>{stamp + "Setting up 2 thread(s)", stamp + "Threads completed"}));
  deleteThreadManager(pool);
}

}  // namespace
