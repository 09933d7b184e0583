// A person's installation through the wizard window, from the package to the installed files.
#include "installer/wizardwindow.h"

#include "wizardtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Identifiers count a page's items from 1000, so the progress bar here is 1000 and the list 1001,
// the numbers used in the steps below. The string has to stay above sessionDialogs, which reads it
// while the file's constants are initialised in order.
const std::string copyPage =
    page("CopyProgress", item("Progress", "Overall", "") +
                             item("List", "Destfilelist", "", "x=\"10\" y=\"40\" w=\"300\" h=\"200\"") +
                             item("Text", "Destination", "", "x=\"10\" y=\"250\" w=\"300\" h=\"16\""));

// The text of the RichEditText item names a package entry, and the page shows that entry's
// content. On the Options page 2001 holds the directory's path and 2002 is the button that opens
// the folder dialog.
const std::string sessionDialogs =
    page("Welcome", item("Text", "hello", "Welcome to Kelo")) +
    page("License", item("RichEditText", "terms", "license.txt", "x=\"10\" y=\"10\" w=\"480\" h=\"250\"")) +
    // Fields share their identifiers: the check box comes first, so 2000 finds it.
    page("Options",
         "<Field Type=\"CheckBox\" Label=\"Sample scenes\">samples</Field>"
         "<Field Type=\"Directory\" Label=\"Install into\">dir</Field>") +
    copyPage + page("Finish", item("Text", "done", "Kelo is installed"));

// The second set depends on the variable that the "samples" check box edits, so unticking the box
// must keep the scenes folder from being made.
const std::string sessionFiles =
    "<FileSet Name=\"Main\"><FN Dest=\"[dir]\">kelo.exe</FN><FN Dest=\"[dir]\\docs\">readme.txt</FN></FileSet>"
    "<FileSet Name=\"Samples\" Condition=\"[samples]==1\"><FN Dest=\"[dir]\\scenes\">box.scene</FN></FileSet>";

// The names must match the FN texts and the license item above. The contents differ from one
// another, so a file written with the wrong entry's bytes would show.
const std::vector<std::pair<std::string, std::string>> sessionEntries = {
    {"license.txt", "You may use Kelo."}, {"kelo.exe", "program"}, {"readme.txt", "read me"}, {"box.scene", "box"}};

std::vector<std::string> listLines(HWND list) {
  std::vector<std::string> lines;
  const auto count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // LB_GETTEXTLEN leaves out the terminating null. LB_GETTEXT writes one as well, and it lands
    // on the terminator that std::string keeps after its last character.
    std::string line(static_cast<size_t>(SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)), '\0');
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    lines.push_back(line);
  }
  return lines;
}

TEST_F(WizardTest, APersonInstallsIntoAPickedFolderWithoutTheUntickedSet) {
  // Starting "samples" at 1 makes the box appear ticked, so the click on 2000 below unticks it.
  const std::string description =
      driverDescription(sessionDialogs, sessionFiles, "<Value Name=\"samples\" DataType=\"value\">1</Value>");
  const int result = run(description, sessionEntries,
                         {[&] { click(103); },
                          [&] {
                            EXPECT_EQ(text(child(103)), "I agree");
                            EXPECT_EQ(text(child(104)), "I disagree");
                            EXPECT_EQ(text(child(1000)), "You may use Kelo.");
                            click(103);
                          },
                          [&] {
                            EXPECT_EQ(text(child(2001)), "c:\\kelo");
                            // The answer is queued first because the click opens the dialog and
                            // has the path changed by the time it returns.
                            kwin32::hooks::queueFolderDialogAnswer(std::string("c:\\picked"));
                            click(2002);
                            EXPECT_EQ(text(child(2001)), "c:\\picked");
                            ASSERT_TRUE(checked(child(2000)));
                            click(2000);
                            EXPECT_FALSE(checked(child(2000)));
                            // Next leaves the options for the copying page, which installs before it returns.
                            click(103);
                            // On the license page 1000 was the rich-edit control, so the class
                            // name proves that the copying page is up before its bar and list are
                            // read.
                            ASSERT_EQ(className(child(1000)), "msctls_progress32");
                            EXPECT_EQ(SendMessageA(child(1000), PBM_GETPOS, 0, 0), 100);
                            std::vector<std::string> lines = listLines(child(1001));
                            // Sorting keeps the check free of the order of copying: "docs" sorts
                            // before "kelo.exe".
                            std::sort(lines.begin(), lines.end());
                            EXPECT_EQ(lines, (std::vector<std::string>{"Create c:\\picked\\docs\\readme.txt",
                                                                       "Create c:\\picked\\kelo.exe"}));
                            EXPECT_NE(staticWithText("The installation was successful."), nullptr);
                            EXPECT_TRUE(IsWindowEnabled(child(103)));
                          },
                          [&] {
                            click(103);
                            EXPECT_NE(staticWithText("Kelo is installed"), nullptr);
                            EXPECT_EQ(text(child(103)), "Finish");
                            click(103);
                            // pendingQuit leaves the message in the queue, so the main loop still
                            // receives it and ends.
                            EXPECT_EQ(pendingQuit(), std::optional<int>(0));
                          }});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(engine.isFinished(), 1);
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/picked/kelo.exe")), "program");
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/picked/docs/readme.txt")), "read me");
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/picked/scenes")));
  // The default folder must not appear either, since the path was changed before the copy began.
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo")));
}

TEST_F(WizardTest, ARunCancelledAtItsFirstPageAsksAndInstallsNothing) {
  const std::string description =
      driverDescription(sessionDialogs, sessionFiles, "<Value Name=\"samples\" DataType=\"value\">1</Value>");
  const int result = run(description, sessionEntries, {[&] {
                           // SetUp leaves IDOK as the answer, so Yes has to be set before the
                           // click that shows the question.
                           kwin32::hooks::setMessageBoxAnswer(IDYES);
                           click(104);
                           EXPECT_EQ(pendingQuit(), std::optional<int>(-1));
                         }});
  // The run answers 0 although the quit code was -1; the engine's cancelled flag is what tells the
  // two endings apart.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(engine.isCancelled(), 1);
  ASSERT_EQ(kwin32::hooks::messageBoxes().size(), 1u);
  EXPECT_EQ(kwin32::hooks::messageBoxes()[0].caption, "Cancel confirmation");
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo")));
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/picked")));
}

// While the copy runs the window refuses to close, and a quit message met by the message pump
// still ends the main loop once the copy is done.
TEST_F(WizardTest, TheCopyKeepsTheWindowAndLeavesAQuitMessageForTheMainLoop) {
  int files = 0;
  // This runs inside click(103), between two files of the copy. The first file triggers the
  // attempts to close and the second is just counted, which gives the 2 expected below.
  engine.afterFile = [&](const char*) {
    if (++files > 1) return;
    kwin32::user::closeBox(main());
    PostMessageA(main(), WM_CLOSE, 0, 0);
    PostQuitMessage(0);
  };
  HWND window = nullptr;
  const int result =
      run(driverDescription(page("Welcome") + copyPage + page("Finish"), sessionFiles), sessionEntries, {[&] {
            // The handle is kept so that it can be checked again after the run has returned.
            window = main();
            click(103);
            EXPECT_TRUE(IsWindow(window));
            // One step is enough: the quit message is still queued when the click returns, so the
            // loop ends without anyone leaving the copying page.
            EXPECT_EQ(pendingQuit(), std::optional<int>(0));
          }});
  EXPECT_EQ(result, 0);
  // "samples" is given no value here and its set is left out, so the count covers the two files of
  // Main.
  EXPECT_EQ(files, 2);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/kelo.exe")), "program");
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/docs/readme.txt")), "read me");
}

}  // namespace
