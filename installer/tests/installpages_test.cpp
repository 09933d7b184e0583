/*
 * Drives the wizard through showPage, nextPressed and backPressed and compares what the engine
 * then does. scratch.run takes a driver description made from the page markup and calls the
 * session function, in which a test plays the user. RecordingWizard keeps the engine's calls as
 * strings in order, and kwin32::hooks lists the processes that were started, so both the screen
 * and the post-install programs can be checked. Page numbers count the dialogs from 0 in markup
 * order.
 */
#include "installer/wininstallengine.h"

#include "drivertestsupport.h"
#include "testing/childprogram.h"

#include <wincrt.h>
#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The calls from the given one on.
std::vector<std::string> callsFrom(const RecordingWizard& wizard, size_t start) {
  return std::vector<std::string>(wizard.calls.begin() + static_cast<long>(start), wizard.calls.end());
}

class Pages : public ::testing::Test {
 protected:
  // The list of started processes is shared by the tests of this program, so those of an earlier
  // test would be counted here.
  void SetUp() override { kwin32::hooks::clearProcesses(); }
  // Runs the wizard over these dialogs with the user's session.
  void run(const std::string& dialogs, const std::string& more, const std::function<void()>& session,
           const std::vector<std::pair<std::string, std::string>>& entries = {}) {
    // The session runs inside scratch.run. An ASSERT that fails in the lambda leaves the lambda,
    // not the test around it.
    ASSERT_EQ(scratch.run(engine, wizard, driverDescription(dialogs, more), entries, session), 0);
  }

  DriverScratch scratch{"installer-pages"};
  WinInstallEngine engine;
  RecordingWizard wizard;
};

TEST_F(Pages, ATwoPageWizardSetsItsButtonsAndFinishes) {
  run("<Welcome></Welcome><Ready></Ready>", "", [&] {
    size_t start = wizard.calls.size();
    ASSERT_EQ(engine.showPage(engine.getCurrentPage(), &wizard), 0);
    EXPECT_EQ(callsFrom(wizard, start),
              (std::vector<std::string>{"pageChanging 0", "enableBack 0", "enableNext 1", "setNextText Next",
                                        "setCancelText Cancel", "enableBack 1", "enableNext 1", "enableHelp 1",
                                        "enableCancel 1", "storeFields 0", "showPageItems 0"}));
    start = wizard.calls.size();
    ASSERT_EQ(engine.nextPressed(&wizard), 0);
    // The whole list is compared, so an extra or reordered call fails too. Showing the last page
    // renames Next to Finish but does not finish the wizard; that takes one more press.
    EXPECT_EQ(callsFrom(wizard, start),
              (std::vector<std::string>{"pageChanging 1", "setNextText Finish", "enableNext 1", "enableBack 0",
                                        "enableCancel 0", "enableHelp 0", "storeFields 1", "showPageItems 1"}));
    EXPECT_EQ(engine.isFinished(), 0);
    ASSERT_EQ(engine.nextPressed(&wizard), 0);
    EXPECT_EQ(engine.isFinished(), 1);
  });
}

TEST_F(Pages, ALicenseFirstPageAsksForAgreement) {
  run("<License></License><Ready></Ready>", "", [&] {
    const size_t start = wizard.calls.size();
    engine.showPage(0, &wizard);
    EXPECT_EQ(callsFrom(wizard, start),
              (std::vector<std::string>{"pageChanging 0", "enableBack 0", "enableNext 1", "setNextText I agree",
                                        "setCancelText I disagree", "storeFields 0", "showPageItems 0"}));
  });
}

TEST_F(Pages, BadFinishReplacesFinishOnlyAfterAFailedCopy) {
  const std::string dialogs =
      "<Welcome></Welcome><CopyProgress></CopyProgress><Finish></Finish><BadFinish Special=\"1\"></BadFinish>";
  const std::string post = "<PostInstall><RunProgram>c:\\kelo\\post.exe</RunProgram></PostInstall>";
  for (bool fail : {true, false}) {
    // The two passes need their own engine and wizard, since page, finished state and calls stay
    // in them. SetUp runs once per test, so the processes are cleared again below.
    WinInstallEngine fresh;
    RecordingWizard user;
    user.messageBoxAnswers = {1};
    // Alias "gone" names an entry that the package does not hold, as a.txt is the one entry given,
    // and this makes the copy fail.
    const std::string files = fail ? "<FileSet Name=\"Main\"><FN Dest=\"[dir]\" Alias=\"gone\">a.txt</FN></FileSet>"
                                   : "<FileSet Name=\"Main\"><FN Dest=\"[dir]\">a.txt</FN></FileSet>";
    kwin32::hooks::clearProcesses();
    ASSERT_EQ(scratch.run(fresh, user, driverDescription(dialogs, files + post), {{"a.txt", "a"}},
                          [&] {
                            fresh.showPage(0, &user);
                            const size_t start = user.calls.size();
                            ASSERT_EQ(fresh.nextPressed(&user), 0);
                            const auto calls = callsFrom(user, start);
                            // The copying page keeps every button off while the driver runs.
                            const int copying = indexOf(calls, "setStatusText Updating environment variables");
                            const int off = indexOf(calls, "enableCancel 0");
                            // max keeps the iterator in range if the copying message is missing
                            // and its index is -1. If "enableHelp 1" is missing after the message,
                            // on becomes copying - 1 and the comparison below fails.
                            const auto after = std::vector<std::string>(calls.begin() + std::max(copying, 0), calls.end());
                            const int on = copying + indexOf(after, "enableHelp 1");
                            EXPECT_TRUE(off >= 0 && off < copying && copying < on) << off << " " << copying << " " << on;
                            ASSERT_EQ(fresh.nextPressed(&user), 0);
                            // Welcome is 0, CopyProgress 1, Finish 2 and BadFinish 3. The copy ran
                            // during the press that entered page 1, so this press already knows
                            // its outcome.
                            EXPECT_EQ(fresh.getCurrentPage(), fail ? 3 : 2);
                            ASSERT_EQ(fresh.nextPressed(&user), 0);
                            EXPECT_EQ(fresh.isFinished(), 1);
                          }),
              0);
    // The post-install program starts after the good copy and not after the failed one.
    EXPECT_EQ(kwin32::hooks::processes().size(), fail ? 0u : 1u);
  }
}

TEST_F(Pages, FalseConditionsAreSkippedInTheDirectionOfTravelAndTravelStopsAtTheEnd) {
  // Next from 0 passes 1 and lands on 2. From 2 it moves to 3 and stays there unfinished, and Back
  // returns to 2 and then over 1 to 0.
  run("<A></A><B Condition=\"1==2\"></B><C></C><D Condition=\"1==2\"></D>", "", [&] {
    engine.showPage(0, &wizard);
    EXPECT_EQ(engine.nextPressed(&wizard), 0);
    EXPECT_EQ(engine.getCurrentPage(), 2);
    // The last page must be skipped but nothing lies after it.
    EXPECT_EQ(engine.nextPressed(&wizard), 0);
    EXPECT_EQ(engine.getCurrentPage(), 3);
    EXPECT_EQ(engine.isFinished(), 0);
    EXPECT_EQ(engine.backPressed(&wizard), 0);
    EXPECT_EQ(engine.getCurrentPage(), 2);
    EXPECT_EQ(engine.backPressed(&wizard), 0);
    EXPECT_EQ(engine.getCurrentPage(), 0);
  });
  WinInstallEngine fresh;
  RecordingWizard user;
  ASSERT_EQ(scratch.run(fresh, user,
                        driverDescription("<A Special=\"1\" Condition=\"1==2\"></A><B Condition=\"1==2\"></B><C></C>",
                                          ""),
                        {},
                        [&] {
                          // The first page is shown whatever it says; back stops on the first one it reaches.
                          EXPECT_EQ(fresh.showPage(0, &user), 0);
                          EXPECT_EQ(fresh.getCurrentPage(), 0);
                          // In the first wizard Back passed over page 1 and reached page 0, whose
                          // condition did not forbid it. Here page 0 is ruled out as well, and
                          // Back from 2 ends on 1.
                          fresh.showPage(2, &user);
                          EXPECT_EQ(fresh.backPressed(&user), 0);
                          EXPECT_EQ(fresh.getCurrentPage(), 1);
                        }),
            0);
}

TEST_F(Pages, ARunningAppsPageHoldsTheUserWhileItsProgramRuns) {
  const UniqueChildProgram program(KELO_TEST_CHILD);
  const std::string name = program.name();
  const char* argv[] = {"child", "sleep", "1500", nullptr};
  // _P_NOWAIT returns the child's process handle at once, so this test has to wait on it and close
  // it.
  HANDLE child = reinterpret_cast<HANDLE>(_spawnv(_P_NOWAIT, program.path().c_str(), argv));
  ASSERT_NE(child, reinterpret_cast<HANDLE>(-1));
  run("<Welcome></Welcome><RunningApps><TestApp>" + name + "</TestApp><TestApp>no-such-program</TestApp>"
      "</RunningApps><Ready></Ready>",
      "", [&] {
        engine.showPage(0, &wizard);
        EXPECT_EQ(engine.nextPressed(&wizard), 0);
        EXPECT_EQ(engine.getCurrentPage(), 1);
        // Of the two tested names, the one that is running is listed. The next press is refused
        // with -1 and leaves page 1 in place.
        EXPECT_EQ(wizard.listLines, std::vector<std::string>{name});
        EXPECT_EQ(engine.nextPressed(&wizard), -1);
        EXPECT_EQ(engine.getCurrentPage(), 1);
        // Waiting up to ten seconds for the process to end keeps the next press from racing with
        // it.
        ASSERT_EQ(WaitForSingleObject(child, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(engine.nextPressed(&wizard), 0);
        EXPECT_EQ(engine.getCurrentPage(), 2);
      });
  CloseHandle(child);
}

TEST_F(Pages, PostInstallRunsLastFirstWithCollapsedPathsAndWholeArguments) {
  run("<Welcome></Welcome>",
      "<PostInstall><RunProgram Arguments=\"-in [tools]\">[tools]\\first.exe</RunProgram>"
      "<RunProgram>[tools]\\second.exe</RunProgram><RunProgram>[unknown]\\third.exe</RunProgram>"
      "<RunProgram Arguments=\"[unknown]\">c:\\fourth.exe</RunProgram></PostInstall>",
      [&] {
        // The value ends in a backslash and the markup adds another before the file name; the
        // started path has just one.
        engine.setVariable("tools", "c:\\my tools\\");
        engine.showPage(0, &wizard);
        EXPECT_EQ(engine.nextPressed(&wizard), 0);
        EXPECT_EQ(engine.isFinished(), 1);
      });
  const auto processes = kwin32::hooks::processes();
  // Four programs are listed and two start: [unknown] has no value in the path of the third or the
  // arguments of the fourth, and both are left out. The later one starts first, so processes[0] is
  // second.exe.
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(processes[0].commandLine.find("c:\\my tools\\second.exe") != std::string::npos, true)
      << processes[0].commandLine;
  EXPECT_NE(processes[1].commandLine.find("c:\\my tools\\first.exe"), std::string::npos) << processes[1].commandLine;
  // The value holds a blank, so it is quoted, and its last backslash is doubled because a single
  // one would escape the closing quote.
  EXPECT_NE(processes[1].commandLine.find("-in \"c:\\my tools\\\\\""), std::string::npos)
      << processes[1].commandLine;
}

TEST_F(Pages, PageItemsNeedTheirWholeRectangle) {
  run("<Welcome><Text Name=\"t\" x=\"1\" y=\"2\" w=\"3\" h=\"4\" HAlign=\"Center\" VAlign=\"bottom\">a\\nb</Text>"
      "<Image x=\"1\" y=\"2\">no size</Image><List x=\"1\" y=\"2\" w=\"3\" h=\"4\" Condition=\"1==2\"></List>"
      "<Field x=\"1\" y=\"2\" w=\"3\" h=\"4\">v</Field></Welcome>",
      "", [&] {
        engine.showPage(0, &wizard);
        // One of four is left: Image lacks w and h, the condition of List is false, and Field is
        // not counted here even with its whole rectangle.
        ASSERT_EQ(engine.getPageItemCount(), 1);
        const PageItem item = engine.getPageItem(0);
        EXPECT_STREQ(item.name, "t");
        EXPECT_EQ(item.type, itemText);
        EXPECT_EQ(item.x + item.y + item.w + item.h, 10);
        // The markup holds a backslash and an n as two characters, and the item's text gets CR LF
        // in their place.
        EXPECT_EQ(item.text, "a\r\nb");
        EXPECT_EQ(item.hAlign, alignCenter);
        EXPECT_EQ(item.vAlign, alignBottom);
      });
}

}  // namespace
