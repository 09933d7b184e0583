/*
 * Drives one log object through opening, closing, redirecting, failures and exception reports, and
 * compares what reaches the log file, console, host log, debug output and message box. When a test
 * body starts, the fixture has already opened the console and c:/kelolog.txt and set a mark, so
 * tests of the opening close the log first and open it again. Stamped lines can be compared
 * exactly because the fixture fixes the local time. In the exception tests the order of calls
 * matters: a report acts according to how many came before it since the last reset.
 */
#include "foundation/klmaxrendprog.h"

#include "driver/crashmarker.h"
#include "logtestfixture.h"
#include "sobrane/kelocore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string rule(60, '=');

// True for the build date and time as the compiler writes them, as "Mar  7 2026, 09:05:03".
bool isBuildDateAndTime(const std::string& text) {
  // The day has its own 'd' because a day below 10 is padded with a space: the tens place is a
  // space in "Mar  7 2026" and a digit in "Mar 17 2026".
  const std::string pattern = "Aaa d# ####, ##:##:##";
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool fits = pattern[i] == 'A'   ? std::isupper(c)
                : pattern[i] == 'a' ? std::islower(c)
                : pattern[i] == '#' ? std::isdigit(c)
                : pattern[i] == 'd' ? (std::isdigit(c) || c == ' ')
                                    : c == static_cast<unsigned char>(pattern[i]);
    if (!fits) return false;
  }
  return true;
}

// The banner lines after their time stamps.
std::vector<std::string> bannerOf(const std::vector<std::string>& lines) {
  std::vector<std::string> banner;
  // Cuts by length without comparing the stamp. A line shorter than the stamp's 22 characters
  // makes substr throw, so the empty line that ends an exception report must not come through
  // here.
  for (const std::string& line : lines) banner.push_back(line.substr(stamp.size()));
  return banner;
}

TEST_F(LogTest, OpenLogCreatesTheFileAnewWithTheBanner) {
  const std::pair<DWORD, const char*> hosts[] = {
      {kAPP_HOST, "3dsmax"}, {kAPP_VIZ, "3dsVIZ"}, {7, "<Unknown host>"}};
  for (auto [appId, name] : hosts) {
    log.closeLog();
    GetCOREInterface()->setAppID(appId);
    log.openLog();
    // Put back before the first ASSERT, which leaves the test on failure and would otherwise pass
    // a foreign host id on to later tests.
    GetCOREInterface()->setAppID(kAPP_HOST);
    std::vector<std::string> banner = bannerOf(linesOf("c:/kelolog.txt"));
    // Exactly six lines in each round show that the file is started over; appended banners would
    // add up.
    ASSERT_EQ(banner.size(), 6u) << name;
    EXPECT_EQ(banner[0], rule);
    const std::string created = "Console created, Kelo Oxa 1.5 RC5 for x86 from ";
    EXPECT_EQ(banner[1].substr(0, created.size()), created);
    EXPECT_TRUE(isBuildDateAndTime(banner[1].substr(created.size()))) << banner[1];
    EXPECT_EQ(banner[2], rule);
    // With position 0, rfind can match only at the start, so this tests a prefix and leaves the
    // compiler version open.
    EXPECT_EQ(banner[3].rfind("Compiled with g++, version ", 0), 0u) << banner[3];
    EXPECT_EQ(banner[4], std::string("Host is ") + name + ", version 9");
    EXPECT_EQ(banner[5], "Kelo DLL version is 1.49.85");
  }
  EXPECT_EQ(log.warningCount, 0);
}

TEST_F(LogTest, AWrongCoreVersionAddsACountedWarning) {
  log.closeLog();
  log.resetCounters();
  // The version is shown by its hexadecimal digits: 0x014a07 gives 1.4a.07, as 0x014985 gives
  // 1.49.85.
  KUtils::setKeloVersion(0x014a07);
  log.openLog();
  KUtils::setKeloVersion(0x014985);
  std::vector<std::string> banner = bannerOf(linesOf("c:/kelolog.txt"));
  ASSERT_EQ(banner.size(), 7u);
  EXPECT_EQ(banner[5], "Kelo DLL version is 1.4a.07");
  EXPECT_EQ(banner[6], "warning: Wrong Kelo DLL version, 1.49.85 expected.");
  EXPECT_EQ(log.warningCount, 1);
}

TEST_F(LogTest, AFileThatCannotBeCreatedLeavesTheLogWithoutFile) {
  log.closeLog();
  mark();
  std::filesystem::remove(mapped("c:/kelolog.txt"));
  // A folder under the log's name makes creating the file fail for every user, root included,
  // which a missing write permission would not.
  ASSERT_EQ(mkdir(mapped("c:/kelolog.txt").c_str(), 0777), 0);
  kwin32::hooks::clearDebugOutput();
  log.openLog();
  EXPECT_NE(kwin32::hooks::debugOutput().find("[KLMAXRendProg] Creating log file.\n"
                                              "[KLMAXRendProg] Could not create log file.\n"),
            std::string::npos);
  // The missing file is an error line of its own.
  EXPECT_EQ(hostSinceMark().front().text,
            "[Kelo] Cannot create the log file \"c:/kelolog.txt\": Is a directory; the log goes on without it\n");
  // The failed creation counts as an error itself. A message whose second argument is 0 counts
  // too, hence 2 below, while the 20000 used in other tests leaves the count alone.
  EXPECT_EQ(log.errorCount, 1);
  log.logMessage(0, 0, "still counted");
  EXPECT_EQ(log.errorCount, 2);
  EXPECT_EQ(GetCOREInterface()->Log()->entries().back().text, "[Kelo] still counted\n");
}

TEST_F(LogTest, CloseLogWritesTheClosingLinesAndLaterLinesMissTheFile) {
  log.closeLog();
  // Must add no fourth line to the three closing ones.
  log.logMessage(0, 20000, "too late");
  std::vector<std::string> closing = bannerOf(fileSinceMark());
  EXPECT_EQ(closing, (std::vector<std::string>{rule, "Console closed normally", rule}));
  EXPECT_EQ(log.console().window(), nullptr);
}

TEST_F(LogTest, RedirectingToAnotherSpellingOfTheCurrentFileDoesNothing) {
  // Backslashes, letter case, a detour through .. and a drive-relative name all lead to the open
  // file. A redirect that took place would leave more than the four messages or start the file
  // over.
  for (const char* name : {"c:\\KeloLog.txt", "C:/KELOLOG.TXT", "c:/logs/../kelolog.txt", "c:kelolog.txt"}) {
    log.redirectLog(name);
    log.logMessage(0, 20000, "%s", name);
  }
  std::vector<std::string> lines = bannerOf(fileSinceMark());
  EXPECT_EQ(lines, (std::vector<std::string>{"c:\\KeloLog.txt", "C:/KELOLOG.TXT", "c:/logs/../kelolog.txt",
                                             "c:kelolog.txt"}));
}

TEST_F(LogTest, RedirectingEndsTheOldFileAndStartsTheNewOneWithAHeader) {
  log.redirectLog("c:/render.log");
  log.logMessage(0, 20000, "in the new file");
  std::vector<std::string> old = linesOf("c:/kelolog.txt");
  EXPECT_EQ(old.back(), "Redirecting log file to \"c:/render.log\"");
  std::vector<std::string> fresh = linesOf("c:/render.log");
  ASSERT_EQ(fresh.size(), 4u);
  const std::string created = "Console created, Kelo Oxa 1.5 RC5 from ";
  EXPECT_EQ(fresh[1].substr(0, created.size()), created);
  EXPECT_TRUE(isBuildDateAndTime(fresh[1].substr(created.size()))) << fresh[1];
  // Here the rule is one character longer than the title line, unlike the fixed 60 characters of
  // the banner.
  EXPECT_EQ(fresh[0], std::string(fresh[1].size() + 1, '='));
  EXPECT_EQ(fresh[2], fresh[0]);
  EXPECT_EQ(fresh[3], stamp + "in the new file");
  // The note of the exception report names the file now written.
  log.markerFile = "here";
  // The first report passes the exception on without a box; the box that names the file comes with
  // the second, so both are needed.
  try {
    throw 1;
  } catch (...) {
    EXPECT_THROW(log.reportException(0, "first"), int);
  }
  try {
    throw 2;
  } catch (...) {
    log.reportException(0, "second");
  }
  EXPECT_NE(kwin32::hooks::messageBoxes().back().text.find("please send the file c:/render.log and"),
            std::string::npos);
}

TEST_F(LogTest, ANameOfMoreThan511CharactersIsRefusedAndTheFileStaysOpen) {
  // 3 + 509 = 512 characters, one more than accepted.
  std::string tooLong = "c:/" + std::string(509, 'n');
  ASSERT_EQ(tooLong.size(), 512u);
  log.redirectLog(tooLong.c_str());
  log.logMessage(0, 20000, "still here");
  EXPECT_EQ(bannerOf(fileSinceMark()),
            (std::vector<std::string>{
                "error: Cannot redirect the log file: the name has more than 511 characters", "still here"}));
  EXPECT_EQ(log.errorCount, 1);
}

TEST_F(LogTest, AFileThatCannotBeCreatedByARedirectLeavesTheLogWithoutFileUntilTheNext) {
  log.redirectLog("c:/missing/folder.log");
  // The user learns that the file named is not written, and why.
  const std::string reason =
      "Cannot create the log file \"c:/missing/folder.log\": No such file or directory; the log goes on without it";
  EXPECT_EQ(consoleSinceMark(), (std::vector<ConsoleRecord>{{0, "error: " + reason}}));
  std::vector<LogSys::Entry> host = hostSinceMark();
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0].type, static_cast<DWORD>(SYSLOG_ERROR | SYSLOG_BROADCAST));
  EXPECT_EQ(host[0].text, "[Kelo] " + reason + "\n");
  // The failed redirect has already ended the old file, so nothing follows its redirect line.
  log.logMessage(0, 20000, "nowhere");
  EXPECT_EQ(linesOf("c:/kelolog.txt").back(), "Redirecting log file to \"c:/missing/folder.log\"");
  // Going back to the first name is a real redirect now, as that file is no longer open. It starts
  // over with three header lines, so "back" is the fourth.
  log.redirectLog("c:/kelolog.txt");
  log.logMessage(0, 20000, "back");
  std::vector<std::string> lines = linesOf("c:/kelolog.txt");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], stamp + "back");
}

// Reports an exception from inside its handler; true when the report passed it on.
bool reportPassesOn(KLMAXRendProg& log, const char* what) {
  // The report gets only a text, so what it passes on is the exception being handled. Thrown from
  // the inner handler, it can be caught only by an outer try.
  try {
    try {
      throw std::string(what);
    } catch (...) {
      log.reportException(0, what);
    }
  } catch (const std::string& passedOn) {
    EXPECT_EQ(passedOn, what);
    return true;
  }
  return false;
}

// Gives each report a known marker and starts without recorded boxes. The box's answer lives in
// the hooks, not in the test object, so TearDown sets it back to IDOK for later tests.
class ExceptionReportTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    log.markerFile = ".\\src\\donecb";
    log.markerLine = 321;
    log.markerLabel = "DoneCb::regionDone()";
    kwin32::hooks::clearMessageBoxes();
  }
  void TearDown() override {
    kwin32::hooks::setMessageBoxAnswer(IDOK);
    LogTest::TearDown();
  }
};

TEST_F(ExceptionReportTest, TheFirstReportLogsTheMarkerTheSecondShowsTheBoxTheThirdIsSilent) {
  EXPECT_TRUE(reportPassesOn(log, "Rendering frame"));
  // Only the first line of a report is stamped; the marker line and the closing empty line go out
  // bare.
  EXPECT_EQ(fileSinceMark(), (std::vector<std::string>{
                                 stamp + "error: UNHANDLED EXCEPTION: Rendering frame",
                                 "Last marker is at .\\src\\donecb, line 321: DoneCb::regionDone()", ""}));
  EXPECT_EQ(log.errorCount, 1);
  EXPECT_EQ(hostSinceMark().back().text,
            "[Kelo] UNHANDLED EXCEPTION: Rendering frame\nLast marker is at .\\src\\donecb, line 321: "
            "DoneCb::regionDone()\n\n");
  EXPECT_TRUE(kwin32::hooks::messageBoxes().empty());

  mark();
  // The second report swallows its exception and shows the text kept from the first: the box says
  // "Rendering frame", not "Shading".
  EXPECT_FALSE(reportPassesOn(log, "Shading"));
  std::vector<kwin32::hooks::MessageBoxRecord> boxes = kwin32::hooks::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].caption, "Kelo exception");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2 | MB_TASKMODAL));
  EXPECT_EQ(
      boxes[0].text,
      "UNHANDLED EXCEPTION: Rendering frame\nLast marker is at .\\src\\donecb, line 321: "
      "DoneCb::regionDone()\n"
      "Please note that although this error is generated by Kelo, it may not be Kelo that caused it.\n"
      "If you feel it is Kelo that caused this error, please send the file c:/kelolog.txt and, if possible, "
      "(a part of) your scene to support@kelo.example\n\nPress Cancel to abort rendering or Ok to continue");
  EXPECT_EQ(log.getAbort(), 0);

  EXPECT_FALSE(reportPassesOn(log, "Later"));
  EXPECT_EQ(kwin32::hooks::messageBoxes().size(), 1u);
  // The mark was set before the second report, so this covers both: neither the second nor the
  // third writes to the file.
  EXPECT_TRUE(fileSinceMark().empty());

  // Starts the sequence again: the next report logs and passes on, the one after it shows the
  // second box in all.
  log.resetExceptionReport();
  EXPECT_TRUE(reportPassesOn(log, "Next render"));
  EXPECT_EQ(fileSinceMark().front(), stamp + "error: UNHANDLED EXCEPTION: Next render");
  EXPECT_FALSE(reportPassesOn(log, "Next render again"));
  EXPECT_EQ(kwin32::hooks::messageBoxes().size(), 2u);
}

TEST_F(ExceptionReportTest, CancelInTheBoxSetsTheAbortFlag) {
  kwin32::hooks::setMessageBoxAnswer(IDCANCEL);
  EXPECT_TRUE(reportPassesOn(log, "Rendering frame"));
  EXPECT_FALSE(reportPassesOn(log, "Rendering frame"));
  EXPECT_EQ(log.getAbort(), 1);
}

TEST_F(ExceptionReportTest, WithoutTheBoxTheSecondReportPassesTheExceptionOnToo) {
  log.exceptionBoxEnabled = 0;
  EXPECT_TRUE(reportPassesOn(log, "first"));
  // Without the box only the second step changes; the third report is still silent, and only the
  // first counts as an error.
  EXPECT_TRUE(reportPassesOn(log, "second"));
  EXPECT_FALSE(reportPassesOn(log, "third"));
  EXPECT_TRUE(kwin32::hooks::messageBoxes().empty());
  EXPECT_EQ(log.errorCount, 1);
}

}  // namespace

// Render threads mark their own steps at once: each thread's report names its own step, even
// after another thread marked later.
TEST_F(ExceptionReportTest, AThreadsReportNamesTheMarkerItSetItself) {
  std::thread first([&] {
    markCrashSite(&log, ".\\src\\displacementfunc", 176, "Evaluating displacement function {3}");
    std::thread second([&] { markCrashSite(&log, ".\\src\\material", 1763, "KeloMtl::shade() {2}"); });
    second.join();
    EXPECT_TRUE(reportPassesOn(log, "Rendering frame"));
  });
  first.join();
  EXPECT_EQ(fileSinceMark(),
            (std::vector<std::string>{stamp + "error: UNHANDLED EXCEPTION: Rendering frame",
                                      "Last marker is at .\\src\\displacementfunc, line 176: Evaluating displacement "
                                      "function {3}",
                                      ""}));
  // The shared marker is the one set last.
  EXPECT_EQ(log.markerLine, 1763);
}
