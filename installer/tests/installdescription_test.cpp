/*
 * Packs small installation descriptions, runs them through a WinInstallEngine and checks the
 * logged steps, the return code and the pages, fields and file entries that come out. A test hands
 * XML to runPackage, which stores it as install.xml, or a first line to runJournal, which writes
 * an action log; both then call open and run. The wizard and the log record what they are told.
 * The engine's getters are read after run, because loading the description is part of run. The
 * last test turns to InstallEngineBase alone.
 */
#include "installer/wininstallengine.h"

#include "installertestsupport.h"
#include "packagewriter.h"
#include "recordinglog.h"
#include "recordingwizard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds two pages under Dialogs and one under UninstallDialogs, so a page count of 2 after a
// package run shows that Confirm was left out.
const char* const minimalDescription =
    "<TanzoGroupInstallation><Desc><ProductDesc><Fullname>Kelo</Fullname></ProductDesc></Desc>"
    "<Dialogs><Welcome></Welcome><Finish></Finish></Dialogs><DefValues></DefValues>"
    "<UninstallDialogs><Confirm></Confirm></UninstallDialogs></TanzoGroupInstallation>";

// GoogleTest builds a new fixture object for each test, so the engine, the wizard and the log
// start empty every time.
class DescriptionTest : public ::testing::Test {
 protected:
  // Opens a package holding the description (and the other entries of writer) and runs it.
  int runPackage(const std::string& description, PackageWriter writer = PackageWriter()) {
    writer.add("install.xml", description).end();
    writer.writeTo(scratch.path("kelo.pkg"));
    // EXPECT is needed in these helpers, since the ASSERT macros return without a value and do not
    // compile in a function that returns int.
    EXPECT_EQ(engine.open(scratch.path("kelo.pkg").c_str(), 0, 0), 0);
    return engine.run(&wizard, &log);
  }
  // Opens a journal whose first line is firstLine and runs it.
  int runJournal(const std::string& firstLine) {
    InstallerScratch::writeFile(scratch.path("install.log"), firstLine + "\r\nNUMVARS\t0\r\n");
    EXPECT_EQ(engine.open(scratch.path("install.log").c_str(), 0, 1), 0);
    return engine.run(&wizard, &log);
  }
  // Calls a getter through its member pointer and joins result and text, as in "0:Kelo". The
  // buffer starts full of '#', so "-1:" shows that a failing getter still wrote an empty string.
  // The getter must end its text within size, because the buffer is read as a C string.
  std::string text(int (InstallEngine::*getter)(char*, int), int size = 256) {
    std::vector<char> buffer(static_cast<size_t>(size), '#');
    int result = (engine.*getter)(buffer.data(), size);
    return std::to_string(result) + ":" + buffer.data();
  }

  // Declared first, so it is destroyed last, after the engine that has opened files in it.
  InstallerScratch scratch{"installer-description"};
  WinInstallEngine engine;
  RecordingWizard wizard;
  RecordingLog log;
};

// The log of a package run that loads completely, in order. The last two lines frame the wizard's
// run; the others belong to loading.
const std::vector<std::string> loadingLines = {"Decompressing installation file", "Parsing installation file",
                                               "Getting product description",     "Getting file sets",
                                               "Getting UI dialogs",              "Getting fields",
                                               "Initializing default values",     "Starting installation UI",
                                               "Ending installation UI"};

TEST_F(DescriptionTest, InstallationLogsEachStepAndRunsTheWizardFromPageZero) {
  // run hands back the wizard's code, as the next test shows. A result of 0 therefore proves that
  // page 0 was current when the wizard started; another page would give 9.
  wizard.session = [this] { return engine.getCurrentPage() == 0 ? 0 : 9; };
  EXPECT_EQ(runPackage(minimalDescription), 0);
  EXPECT_EQ(log.lines, loadingLines);
  EXPECT_EQ(wizard.calls, (std::vector<std::string>{"run", "end"}));
  EXPECT_EQ(engine.getPageCount(), 2);
  EXPECT_STREQ(engine.getPage(1).name, "Finish");
}

TEST_F(DescriptionTest, AWizardErrorIsLoggedAndReturned) {
  wizard.session = [] { return 3; };
  EXPECT_EQ(runPackage(minimalDescription), 3);
  std::vector<std::string> expected = loadingLines;
  // The error line follows "Ending installation UI", so the UI is ended before the error is
  // reported.
  expected.push_back("There were errors during the installation");
  EXPECT_EQ(log.lines, expected);
}

struct FailureCase {
  const char* what;
  const char* description;
  // The step that fails is the last one logged, so this line tells where loading stopped.
  const char* lastLine;
};

class DescriptionFailure : public DescriptionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DescriptionFailure, EndsLoadingAfterItsStep) {
  EXPECT_EQ(runPackage(GetParam().description), -1);
  // Must be an ASSERT, since back() on an empty vector is undefined.
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back(), GetParam().lastLine);
  // A description that fails to load must not start the wizard.
  EXPECT_TRUE(wizard.calls.empty());
}

// The first description gets past the product and file set steps and stops at the dialogs. The
// second has Dialogs but stops earlier, at the product step, so the order of the steps decides
// which gap is reported. A ProductDesc right under the root, without Desc around it, is enough to
// pass its step.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, DescriptionFailure,
    ::testing::Values(
        FailureCase{"no Dialogs", "<TanzoGroupInstallation><ProductDesc></ProductDesc></TanzoGroupInstallation>",
                    "Getting UI dialogs"},
        FailureCase{"no ProductDesc", "<TanzoGroupInstallation><Dialogs><A></A></Dialogs></TanzoGroupInstallation>",
                    "Getting product description"}));

TEST_F(DescriptionTest, WithoutTheDescriptionEntryNothingIsLoaded) {
  // The name differs from install.xml only in its capital letter, so entry names are matched with
  // regard to case. The package is written here by hand because runPackage would add the right
  // name.
  PackageWriter().add("Install.xml", minimalDescription).end().writeTo(scratch.path("kelo.pkg"));
  ASSERT_EQ(engine.open(scratch.path("kelo.pkg").c_str(), 0, 0), 0);
  EXPECT_EQ(engine.run(&wizard, &log), -1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Decompressing installation file", "Error decompressing installation file",
                                                 "Cannot continue due to error(s)"}));
  // A missing wizard is refused with -1 and a log line of its own. The log still holds the lines
  // of the first run, hence the look at the last one only.
  EXPECT_EQ(engine.run(nullptr, &log), -1);
  EXPECT_EQ(log.lines.back(), "No installer UI handler specified");
}

TEST_F(DescriptionTest, UninstallationReadsTheDescriptionNamedByTheJournal) {
  InstallerScratch::writeFile(scratch.path("uninstall.xml"),
                              "<TanzoGroupInstallation><ProductDesc></ProductDesc>"
                              "<UninstallDialogs><Confirm><Field>dir</Field></Confirm><Finish></Finish>"
                              "</UninstallDialogs><Dialogs><Other></Other></Dialogs><DefValues></DefValues>"
                              "</TanzoGroupInstallation>");
  // The blanks and the tab after the path must be dropped before the file is opened, or it would
  // not be found.
  EXPECT_EQ(runJournal(scratch.path("uninstall.xml") + " \t "), 0);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"Reading installation file name from action log", "Reading installation file",
                                      "Parsing installation file", "Getting product description", "Getting file sets",
                                      "Getting UI dialogs", "Getting fields", "Initializing default values",
                                      "Starting installation UI", "Ending installation UI"}));
  // A journal run takes its pages from UninstallDialogs, so Confirm and Finish count and Other
  // under Dialogs does not.
  EXPECT_EQ(engine.getPageCount(), 2);
  EXPECT_STREQ(engine.getPage(0).name, "Confirm");
  // The Field inside Confirm gives no record in a journal run, although the "Getting fields" step
  // is logged.
  EXPECT_EQ(engine.getFieldCount(), 0);
}

TEST_F(DescriptionTest, UninstallationWithoutItsDescriptionStops) {
  EXPECT_EQ(runJournal(scratch.path("gone.xml")), -1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Reading installation file name from action log", "Reading installation file",
                                                 "Error reading installation file", "Cannot continue due to error(s)"}));
  // An empty journal can be opened; the failure comes in run, when there is no first line to take
  // a file name from.
  WinInstallEngine empty;
  InstallerScratch::writeFile(scratch.path("empty.log"), "");
  ASSERT_EQ(empty.open(scratch.path("empty.log").c_str(), 0, 1), 0);
  // Both engines write to the same log, so the lines of the first run are cleared.
  log.lines.clear();
  EXPECT_EQ(empty.run(&wizard, &log), -1);
  EXPECT_EQ(log.lines.back(), "Could not obtain installation file from action log");
  // Opening a journal that does not exist fails and leaves the engine without an open journal,
  // even though the same engine had opened one before.
  EXPECT_EQ(empty.open(scratch.path("none.log").c_str(), 0, 1), -1);
  EXPECT_FALSE(empty.isJournalOpen());
}

TEST_F(DescriptionTest, FileSetsListTheirFilesFromTheEndBackwards) {
  // Covers one rule per entry: a folder in the text, a plain name, an Alias, an empty FN,
  // attributes without a useful value, a FileSet without Name and an FN nested in another element.
  // The empty FN, the nameless set and the nested FN leave no record.
  ASSERT_EQ(runPackage("<TanzoGroupInstallation><ProductDesc></ProductDesc><Dialogs><P></P></Dialogs>"
                       "<FileSet Name=\"A\" Condition=\"[x]==1\">"
                       "<FN Dest=\"[dir]\">a\\one.txt</FN><FN>two.txt</FN><FN Alias=\"packed\">sub/three.dat</FN>"
                       "<FN></FN><FN ExpandVarsInFile=\"0\" Executable=\"\">dup.bin</FN></FileSet>"
                       "<FileSet Desc=\"no name\"><FN>ignored.txt</FN></FileSet>"
                       "<FileSet Name=\"B\"><FN>b.txt</FN><Sub><FN>nested.txt</FN></Sub></FileSet>"
                       "<DefValues></DefValues></TanzoGroupInstallation>",
                       PackageWriter().add("dup.bin", "12345").add("dup.bin", "1234567").add("aone.txt", "1")),
            0);
  const auto& sets = engine.getFileSets();
  ASSERT_EQ(sets.count(), 2);
  EXPECT_STREQ(sets[0].name, "A");
  EXPECT_STREQ(sets[0].condition, "[x]==1");
  EXPECT_STREQ(sets[1].name, "B");

  struct Expected {
    int set;
    const char* fileName;
    const char* entryName;
    uint32_t size;
    int expand;
    int executable;
  };
  // Sets keep their order while the files inside each run backwards. The file name is what follows
  // the last slash or backslash, but the entry name only loses the backslash: a\one.txt looks up
  // aone.txt. Of two dup.bin entries the later wins, giving 7 bytes and not 5. Entries absent from
  // the package have size 0. ExpandVarsInFile="0" still yields 1, since the attribute's presence
  // counts and not its value.
  const std::vector<Expected> expected = {{0, "dup.bin", "dup.bin", 7, 1, 1},
                                          {0, "three.dat", "packed", 0, 0, 0},
                                          {0, "two.txt", "two.txt", 0, 0, 0},
                                          {0, "one.txt", "aone.txt", 1, 0, 0},
                                          {1, "b.txt", "b.txt", 0, 0, 0}};
  const auto& files = engine.getFileEntries();
  // Guards the loop below, which indexes expected by the position in files.
  ASSERT_EQ(files.count(), static_cast<int>(expected.size()));
  for (int i = 0; i < files.count(); ++i) {
    const Expected& e = expected[static_cast<size_t>(i)];
    EXPECT_EQ(files[i].fileSet, e.set) << i;
    EXPECT_STREQ(files[i].fileName, e.fileName) << i;
    EXPECT_STREQ(files[i].entryName, e.entryName) << i;
    EXPECT_EQ(files[i].uncompressedSize, e.size) << i;
    EXPECT_EQ(files[i].expandVarsInFile, e.expand) << i;
    EXPECT_EQ(files[i].executable, e.executable) << i;
  }
  // Dest is stored as written; loading does not expand its variable.
  EXPECT_STREQ(files[3].dest, "[dir]");
  // The lists grow five records at a time.
  EXPECT_EQ(files.capacity(), 5);
  EXPECT_EQ(sets.capacity(), 5);
}

TEST_F(DescriptionTest, FieldsBelongToThePageOfTheirParentsName) {
  const std::string longLabel(150, 'L');
  // Only two of the four fields survive. The page list comes from Dialogs, and a field joins the
  // page that bears its parent's name, without regard to case, so the one under "options" lands on
  // page 1 with Options. Nowhere matches no page, and the field under the root has no page for a
  // parent.
  ASSERT_EQ(runPackage("<TanzoGroupInstallation><ProductDesc></ProductDesc>"
                       "<Dialogs><Welcome></Welcome><Options Special=\"1\" Condition=\"[a]==1\">"
                       "<Field Label=\"" + longLabel + "\" Type=\"directory\" x=\"10\" y=\"40\" Content=\"c\">dir</Field>"
                       "</Options></Dialogs>"
                       "<UninstallDialogs><options><FIELD Type=\"CheckBox\" Condition=\"[show]==1\">box</FIELD>"
                       "</options><Nowhere><Field>lost</Field></Nowhere></UninstallDialogs>"
                       "<Field>top</Field><DefValues></DefValues></TanzoGroupInstallation>"),
            0);
  EXPECT_EQ(engine.getPage(1).special, 1);
  EXPECT_STREQ(engine.getPage(1).condition, "[a]==1");
  // The page record keeps the index of its own element, so its attributes and children can be
  // reached from there.
  EXPECT_EQ(engine.getPage(1).element, engine.getDescription().findPath(-1, "TanzoGroupInstallation/Dialogs/Options"));
  ASSERT_EQ(engine.getFieldCount(), 2);
  FieldRecord first = engine.getField(0);
  // Of the 150 characters the first 99 are kept; a long label is cut and not refused.
  EXPECT_EQ(std::string(first.label), longLabel.substr(0, 99));
  EXPECT_STREQ(first.variable, "dir");
  EXPECT_EQ(first.type, fieldDirectory);
  EXPECT_EQ(first.page, 1);
  EXPECT_EQ(first.x, 10);
  EXPECT_EQ(first.y, 40);
  EXPECT_STREQ(first.content, "c");

  // A false condition hides the field: it comes back zeroed with page -1.
  FieldRecord hidden = engine.getField(1);
  EXPECT_EQ(hidden.page, -1);
  EXPECT_STREQ(hidden.variable, "");
  // The condition is evaluated on each getField call, so setting the variable after run is enough
  // to bring the field back.
  engine.setVariable("show", "1");
  FieldRecord shown = engine.getField(1);
  EXPECT_EQ(shown.page, 1);
  EXPECT_EQ(shown.type, fieldCheckBox);
  // A coordinate left out reads -1, which keeps it apart from a real 0.
  EXPECT_EQ(shown.x, -1);
  // An index outside the list gives a record with page 0, unlike the -1 of a hidden field.
  EXPECT_EQ(engine.getField(2).page, 0);
  EXPECT_EQ(engine.getField(-1).page, 0);
  EXPECT_STREQ(engine.getPage(2).name, "");
  EXPECT_EQ(engine.getPageItem(0).type, 0);
}

TEST_F(DescriptionTest, FixedPathsAreMatchedByPrefix) {
  // ProductDescription is reached by a path that says ProductDesc, and FullnameOfProduct by
  // Fullname. The empty ProductDesc under the root does not get in the way of the texts under
  // Desc.
  ASSERT_EQ(runPackage("<TanzoGroupInstallation><Desc><ProductDescription><FullnameOfProduct>Kelo Renderer"
                       "</FullnameOfProduct><MajorVersion>1</MajorVersion><MinorVersion>49</MinorVersion>"
                       "<Website>http://example.com/</Website></ProductDescription></Desc>"
                       "<ProductDesc></ProductDesc>"
                       "<Installation><Uninstall><InstallLogFile>[root]\\logs\\install.log</InstallLogFile>"
                       "<UninstallCmd>[nothing]\\\\u.exe</UninstallCmd></Uninstall></Installation>"
                       "<Dialogs><P></P></Dialogs><DefValues></DefValues></TanzoGroupInstallation>"),
            0);
  EXPECT_EQ(text(&InstallEngine::getProductName), "0:Kelo Renderer");
  // Five bytes hold four characters and the terminator. Cutting the text is not a failure, so the
  // result stays 0.
  EXPECT_EQ(text(&InstallEngine::getProductName, 5), "0:Kelo");
  EXPECT_EQ(text(&InstallEngine::getMajorVersion), "0:1");
  EXPECT_EQ(text(&InstallEngine::getWebsite), "0:http://example.com/");
  EXPECT_EQ(text(&InstallEngine::getSupportEmail), "-1:");
  // The third part is missing, so the result is -1, yet the parts already joined stay in the
  // buffer with their dots.
  EXPECT_EQ(text(&InstallEngine::getVersionString), "-1:1.49.");
  EXPECT_EQ(text(&InstallEngine::getVersionString, 3), "-1:1.");
  engine.setVariable("root", "C:\\Kelo\\");
  // Expansion is plain replacement: the backslash that ends root and the one that follows [root]
  // both stay.
  EXPECT_EQ(text(&InstallEngine::getInstallLogFile), "0:C:\\Kelo\\\\logs\\install.log");
  // An unknown variable fails the whole text and leaves it empty; the two elements asked for next
  // are simply not there.
  EXPECT_EQ(text(&InstallEngine::getUninstallCmd), "-1:");
  EXPECT_EQ(text(&InstallEngine::getInstallBackupFile), "-1:");
  EXPECT_EQ(text(&InstallEngine::getUninstallXmlFile), "-1:");
}

TEST_F(DescriptionTest, TheVersionJoinsThreeParts) {
  ASSERT_EQ(runPackage("<TanzoGroupInstallation><Desc><ProductDesc><MajorVersion>1</MajorVersion>"
                       "<MinorVersion>49</MinorVersion><MinestVersion>85</MinestVersion></ProductDesc></Desc>"
                       "<Dialogs><P></P></Dialogs><DefValues></DefValues></TanzoGroupInstallation>"),
            0);
  EXPECT_EQ(text(&InstallEngine::getVersionString), "0:1.49.85");
  // All three parts exist, so 0 is returned although "1.49.85" is cut to five characters. Only a
  // missing part gives -1.
  EXPECT_EQ(text(&InstallEngine::getVersionString, 6), "0:1.49.");
}

TEST_F(DescriptionTest, ADeclarationHidesEveryFixedPath) {
  // Loading still succeeds with the declaration in front, but the fixed path no longer leads to
  // Fullname, although it holds "Kelo".
  ASSERT_EQ(runPackage(std::string("<?xml version=\"1.0\"?>") + minimalDescription), 0);
  EXPECT_EQ(text(&InstallEngine::getProductName), "-1:");
}

TEST_F(DescriptionTest, PackageEntriesAreHandedOutAsNewBlocks) {
  // The length is given because the data has null bytes, where a plain literal would end: 8 bytes
  // and "abcd" make 12.
  ASSERT_EQ(runPackage(minimalDescription, PackageWriter().add("AppIcon", std::string("\x01\0\0\0\x01\0\0\0abcd", 12))), 0);
  std::unique_ptr<char[]> icon = engine.getAppIcon();
  ASSERT_NE(icon, nullptr);
  // Comparing five bytes takes in the null after "abcd", so the block must carry a terminator
  // behind its data.
  EXPECT_EQ(std::memcmp(icon.get() + 8, "abcd", 5), 0);
  size_t size = 0;
  std::unique_ptr<char[]> entry = engine.getPackageEntry("install.xml", &size);
  // The reported size leaves that terminator out and equals the length of the description.
  EXPECT_EQ(std::string(entry.get(), size), minimalDescription);
  EXPECT_EQ(engine.getPackageEntry("none", &size), nullptr);
  EXPECT_EQ(size, 0u);
  engine.close();
  // After close the data can no longer be read, but the list of entries remains and can still be
  // searched.
  EXPECT_EQ(engine.getAppIcon(), nullptr);
  EXPECT_GE(engine.findEntry("AppIcon"), 0);
}

// The base class answers without any installation: -1 from calls that would fill or change
// something, null for an entry, a zeroed page, and 0 from showPage.
TEST(InstallEngineBase, AnswersNeutrally) {
  InstallEngineBase base;
  char buffer[8] = "x";
  size_t size = 5;
  EXPECT_EQ(base.getProductName(buffer, 8), -1);
  EXPECT_EQ(base.makeTempFileName(buffer, 8), -1);
  EXPECT_EQ(base.getPackageEntry("a", &size), nullptr);
  EXPECT_EQ(base.getCurrentPage(), -1);
  EXPECT_EQ(base.getVariable("a", buffer, 8), -1);
  EXPECT_EQ(base.setVariable("a", "b"), -1);
  EXPECT_EQ(base.getPage(0).special, 0);
  EXPECT_EQ(base.showPage(0, nullptr), 0);
}

}  // namespace
