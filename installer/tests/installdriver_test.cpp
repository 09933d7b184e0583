/*
 * Runs complete installations on a scratch folder tree that stands for the drives, then checks the
 * files, the journal, the wizard's lines and the return code. A test builds a description with
 * driverDescription, passes it with its package entries to scratch.run, and calls the engine's
 * install from the callback. Several tests record the tree beforehand and compare it after an
 * uninstall or an undo. The uninstall uses a new engine that works from install.log, so the
 * journal has to hold what is needed to go back.
 */
#include "installer/wininstallengine.h"

#include "installer/installutils.h"

#include "drivertestsupport.h"

#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The percentages the wizard was shown, in order.
std::vector<int> progressOf(const RecordingWizard& wizard) {
  std::vector<int> result;
  // rfind with position 0 tests for a prefix. The prefix with its blank is 19 characters long, so
  // substr(19) starts at the number.
  for (const std::string& call : wizard.calls)
    if (call.rfind("setOverallProgress ", 0) == 0) result.push_back(std::stoi(call.substr(19)));
  return result;
}

// filesOf(2) gives the elements for f0.txt and f1.txt, both bound for [dir].
std::string filesOf(int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += "<FN Dest=\"[dir]\">f" + std::to_string(i) + ".txt</FN>";
  return result;
}

class InstallDriver : public ::testing::Test {
 protected:
  // Each test starts with a shared folder and a config.txt of known content, so installing over it
  // can be told from creating it, and an undo can be checked.
  void SetUp() override {
    fs::create_directories(scratch.drivePath("c/shared"));
    InstallerScratch::writeFile(scratch.drivePath("c/shared/config.txt"), "old config");
  }
  int install(const std::string& more, const std::vector<std::pair<std::string, std::string>>& entries) {
    // A value install is not expected to return: if it comes back, the callback was never reached.
    // The result of scratch.run is checked apart from that of install.
    int result = -100;
    EXPECT_EQ(scratch.run(engine, wizard, driverDescription("<Welcome></Welcome>", more), entries,
                          [&] { result = engine.install(&wizard); }),
              0);
    return result;
  }

  DriverScratch scratch{"installer-driver"};
  WinInstallEngine engine;
  RecordingWizard wizard;
};

TEST_F(InstallDriver, InstallsRecordsAndUninstallsBackToThePriorTree) {
  // Taken after SetUp and before the install, so it includes the old config.txt the uninstall has
  // to bring back.
  const auto before = scratch.tree();
  const std::string uninstallXml = driverDescription("<Welcome></Welcome>", "");
  // uninstall.xml is itself a package entry. It has to be installed because the first journal line
  // names it and the uninstall reads its description from there.
  const int result = install(
      "<FileSet Name=\"Main\"><FN Dest=\"[dir]\\bin\" Executable=\"\">kelo.exe</FN>"
      "<FN Dest=\"c:\\shared\">config.txt</FN><FN Dest=\"[dir]\" ExpandVarsInFile=\"\">settings.ini</FN>"
      "<FN Dest=\"[dir]\">uninstall.xml</FN></FileSet>"
      "<FileSet Name=\"Extra\" Condition=\"[extra]==1\"><FN Dest=\"[dir]\">extra.txt</FN></FileSet>",
      {{"kelo.exe", "binary"}, {"config.txt", "new config"}, {"settings.ini", "home=[dir]"},
       {"uninstall.xml", uninstallXml}, {"extra.txt", "extra"}});
  ASSERT_EQ(result, 0);

  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/bin/kelo.exe")), "binary");
  // Executable="" is enough to set the owner's execute bit; uninstall.xml, without the attribute,
  // must not get it.
  EXPECT_NE(fs::status(scratch.drivePath("c/kelo/bin/kelo.exe")).permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(fs::status(scratch.drivePath("c/kelo/uninstall.xml")).permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/shared/config.txt")), "new config");
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/settings.ini")), "home=c:\\kelo");
  // The variable extra is never set, so the condition is false and the whole set is passed over.
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/extra.txt")));
  EXPECT_TRUE(fs::exists(scratch.drivePath("c/kelo/install.bak")));
  EXPECT_TRUE(scratch.tempFiles().empty());

  const auto journal = scratch.lines(scratch.drivePath("c/kelo/install.log"));
  // The indexing below and begin() + 4 need at least the four head lines.
  ASSERT_GE(journal.size(), 4u);
  EXPECT_EQ(journal[0], "c:\\kelo\\uninstall.xml");
  EXPECT_EQ(journal[1], "c:\\kelo\\install.bak");
  EXPECT_EQ(journal[2], "NUMVARS\t1");
  EXPECT_EQ(journal[3], "VAR\tdir\tc:\\kelo");
  // Files go in list order, the last listed first; folders are recorded only where made.
  const std::vector<std::string> records(journal.begin() + 4, journal.end());
  EXPECT_EQ(records, (std::vector<std::string>{
                         "DIR\t1\tc:\\kelo\\", "FILE\tCREATE\tc:\\kelo\\uninstall.xml",
                         "FILE\tCREATE\tc:\\kelo\\settings.ini", "FILE\tOVER\tc:\\shared\\config.txt",
                         "DIR\t1\tc:\\kelo\\bin\\", "FILE\tCREATE\tc:\\kelo\\bin\\kelo.exe"}));
  // An overwritten file gives two lines, the backup before the overwrite; a new file gives one.
  EXPECT_EQ(wizard.listLines,
            (std::vector<std::string>{"Create c:\\kelo\\uninstall.xml", "Create c:\\kelo\\settings.ini",
                                      "Back up c:\\shared\\config.txt", "Overwrite c:\\shared\\config.txt",
                                      "Create c:\\kelo\\bin\\kelo.exe"}));
  EXPECT_TRUE(contains(wizard.calls, "setStatusText The installation was successful."));
  // The share is taken of all five entries, including the skipped extra.txt. The four installed
  // ones show 0, 20, 40 and 60; extra.txt at index 4 would have shown 80 but is left out, and 100
  // closes the run.
  EXPECT_EQ(progressOf(wizard), (std::vector<int>{0, 20, 40, 60, 100}));

  // A new engine knows nothing of the install, so everything it undoes must come from the journal
  // and the files beside it.
  WinInstallEngine uninstaller;
  RecordingWizard uninstallWizard;
  ASSERT_EQ(scratch.uninstallFromJournal(uninstaller, uninstallWizard, scratch.drivePath("c/kelo/install.log")), 0);
  EXPECT_TRUE(contains(uninstallWizard.calls, "setStatusText The uninstall was successful."));
  EXPECT_EQ(scratch.tree(), before);
}

std::string pathValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return "<none>";
  std::string text(8192, '\0');
  DWORD size = static_cast<DWORD>(text.size());
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExA(key, "PATH", nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size);
  RegCloseKey(key);
  // c_str() ends the text at the first null, which drops the unused rest of the buffer.
  return status == ERROR_SUCCESS ? std::to_string(type) + ":" + text.c_str() : "<none>";
}

// An executable entry is runnable by whoever may read it, and by nobody the user's umask keeps out.
TEST_F(InstallDriver, AnExecutableFileFollowsTheUmask) {
  // The mask belongs to the whole process. It is restored right after the install and before the
  // ASSERT, which could leave the test and pass the mask on to the next ones.
  const mode_t previous = umask(077);
  const int result = install("<FileSet Name=\"Main\"><FN Dest=\"[dir]\\bin\" Executable=\"\">kelo.exe</FN>"
                             "<FN Dest=\"[dir]\">readme.txt</FN></FileSet>",
                             {{"kelo.exe", "binary"}, {"readme.txt", "text"}});
  umask(previous);
  ASSERT_EQ(result, 0);
  // With mask 077 an executable keeps 0700 of 0777, and the plain file below keeps 0600 of 0666.
  EXPECT_EQ(fs::status(scratch.drivePath("c/kelo/bin/kelo.exe")).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(scratch.drivePath("c/kelo/readme.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(InstallDriver, ActionsAndFilesComeBackToTheirPriorStateByteForByte) {
  // 616 characters with a variable reference in front, so a PATH that was cut or stored with its
  // reference expanded would not compare equal.
  const std::string longPath = "%SystemRoot%;c:\\" + std::string(600, 'p');
  kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                  "PATH", longPath, REG_EXPAND_SZ);
  kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Other", "Kept", "value");
  // The comment line and the old Root value let the test see that only the one key is edited and
  // later put back.
  InstallerScratch::writeFile(scratch.drivePath("c/shared/kelo.ini"), "[Paths]\r\nRoot=c:\\old\r\n; note\r\n");
  InstallerScratch::writeFile(scratch.drivePath("c/shared/settings.ini"), "old settings");
  const auto before = scratch.tree();
  // Read after the values above are set, so the comparison at the end covers them too.
  const std::string registryBefore = InstallerScratch::readFile(scratch.drivePath("registry"));
  const std::string pathBefore = pathValue();
  // Combines files with an environment, an INI and a shortcut action, so one journal must undo all
  // four kinds.
  ASSERT_EQ(install("<FileSet Name=\"Main\"><FN Dest=\"[dir]\\bin\">kelo.exe</FN><FN Dest=\"c:\\shared\">config.txt</FN>"
                    "<FN Dest=\"c:\\shared\" ExpandVarsInFile=\"\">settings.ini</FN><FN Dest=\"[dir]\">uninstall.xml</FN>"
                    "</FileSet><FileSet Name=\"Extra\" Condition=\"[extra]==1\"><FN Dest=\"[dir]\">extra.txt</FN></FileSet>"
                    "<Environment><Append VarName=\"PATH\">[dir]\\bin</Append></Environment>"
                    "<IniFiles><Add FileName=\"c:\\shared\\kelo.ini\" Section=\"Paths\" Key=\"Root\">[dir]</Add>"
                    "</IniFiles><Shortcuts><Add Type=\"File\" Dest=\"[dir]\\menu\" Target=\"[dir]\\bin\\kelo.exe\">"
                    "Kelo.lnk</Add></Shortcuts>",
                    {{"kelo.exe", "binary"}, {"config.txt", "new config"}, {"settings.ini", "home=[dir]"},
                     {"uninstall.xml", driverDescription("<Welcome></Welcome>", "")}, {"extra.txt", "extra"}}),
            0);
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/shared/config.txt")), "new config");
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/shared/settings.ini")), "home=c:\\kelo");
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/extra.txt")));
  // 2 is REG_EXPAND_SZ. The type must survive the append, or Windows would no longer expand
  // %SystemRoot%. The new folder follows a semicolon behind the untouched old text.
  EXPECT_EQ(pathValue(), "2:" + longPath + ";c:\\kelo\\bin");
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/shared/kelo.ini")), "[Paths]\r\nRoot=c:\\kelo\r\n; note\r\n");
  EXPECT_TRUE(fs::exists(scratch.drivePath("c/kelo/menu/Kelo.lnk")));
  EXPECT_TRUE(fs::exists(scratch.drivePath("c/kelo/install.bak")));
  const auto journal = scratch.lines(scratch.drivePath("c/kelo/install.log"));
  EXPECT_TRUE(contains(journal, "FILE\tOVER\tc:\\shared\\config.txt"));
  // The journal holds the appended piece with its semicolon, which is what the undo has to take
  // out of PATH.
  EXPECT_TRUE(contains(journal, "ENV\tADD\tPATH\t;c:\\kelo\\bin"));
  // For a replaced INI key the journal holds the old value, c:\old, and not the new one, since the
  // old one cannot be found anywhere else in the file afterwards.
  EXPECT_TRUE(contains(journal, "INI\tREPLACE\tc:\\shared\\kelo.ini\tPaths\tRoot\tc:\\old"));
  EXPECT_TRUE(contains(journal, "SHORTCUT\tCREATE\tc:\\kelo\\menu\\Kelo.lnk"));

  WinInstallEngine uninstaller;
  RecordingWizard uninstallWizard;
  ASSERT_EQ(scratch.uninstallFromJournal(uninstaller, uninstallWizard, scratch.drivePath("c/kelo/install.log")), 0);
  EXPECT_TRUE(contains(uninstallWizard.calls, "setStatusText The uninstall was successful."));
  EXPECT_EQ(pathValue(), pathBefore);
  EXPECT_EQ(scratch.tree(), before);
  // The Uninstall entry is the uninstall program's to remove once this run has ended.
  kwin32::hooks::deleteRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelo");
  // Holds only after the key above is gone, because the uninstall run itself leaves that key in
  // place.
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("registry")), registryBefore);
}

TEST_F(InstallDriver, RefusingAtEitherPreviousVersionQuestionCancelsWithoutWriting) {
  // An Uninstall entry for the same product makes the installation ask about a previous version.
  kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelo",
                                  "DisplayName", "Kelo");
  const std::string files = "<FileSet Name=\"Main\"><FN Dest=\"[dir]\">a.txt</FN></FileSet>";
  // The wizard gives the answers in order: 1 accepts and 0 refuses. The first case refuses at once
  // and sees one question; the second accepts, is asked again and then refuses.
  struct Case {
    std::deque<int> answers;
    int questions;
  };
  for (const Case& c : {Case{{0}, 1}, Case{{1, 0}, 2}}) {
    // Each case gets its own engine and wizard, so the cancelled state and the recorded calls of
    // one do not reach the other.
    WinInstallEngine fresh;
    RecordingWizard user;
    user.messageBoxAnswers = c.answers;
    int result = -100;
    ASSERT_EQ(scratch.run(fresh, user, driverDescription("<Welcome></Welcome>", files), {{"a.txt", "a"}},
                          [&] { result = fresh.install(&user); }),
              0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(fresh.isCancelled(), 1);
    int questions = 0;
    // Adds 1 for each recorded call that begins with "messageBox 0 ", as the comparison yields
    // true or false.
    for (const std::string& call : user.calls) questions += call.rfind("messageBox 0 ", 0) == 0;
    EXPECT_EQ(questions, c.questions);
    EXPECT_TRUE(contains(user.calls,
                         "messageBox 0 A previous version of Kelo is already installed. This version must be\n"
                         "uninstalled before the installation can continue.\n\nPress Ok to uninstall the previous "
                         "version or Cancel to abort the installation."));
    // The target folder was never made, so the questions come before the first write.
    EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo")));
    EXPECT_TRUE(scratch.tempFiles().empty());
  }
}

TEST_F(InstallDriver, NothingToInstallStillWritesTheJournalHeadAndSucceeds) {
  // Two ways to end up with no file: an empty Dest, and a set whose condition is false, so that
  // its files are not reached whatever their own conditions say.
  for (const std::string& files : {std::string("<FileSet Name=\"Main\"><FN Dest=\"\">a.txt</FN></FileSet>"),
                                   std::string("<FileSet Name=\"Main\" Condition=\"1==2\"><FN Dest=\"[dir]\">a.txt"
                                               "</FN><FN Dest=\"[dir]\" Condition=\"0\">b.txt</FN></FileSet>")}) {
    // No file entry makes c:\kelo here, so the test provides the folder that the journal goes
    // into.
    fs::create_directories(scratch.drivePath("c/kelo"));
    WinInstallEngine fresh;
    RecordingWizard user;
    int result = -100;
    ASSERT_EQ(scratch.run(fresh, user, driverDescription("<Welcome></Welcome>", files), {{"a.txt", "a"}, {"b.txt", "b"}},
                          [&] { result = fresh.install(&user); }),
              0);
    EXPECT_EQ(result, 0);
    // Only the head is written: the description, the backup, the number of variables and the
    // variable itself. No FILE or DIR record follows.
    EXPECT_EQ(scratch.lines(scratch.drivePath("c/kelo/install.log")),
              (std::vector<std::string>{"c:\\kelo\\uninstall.xml", "c:\\kelo\\install.bak", "NUMVARS\t1",
                                        "VAR\tdir\tc:\\kelo"}));
    // The later stages still run although no file was installed.
    EXPECT_TRUE(contains(user.calls, "setStatusText Creating shortcuts"));
    EXPECT_EQ(user.calls.back(), "end");
    EXPECT_TRUE(contains(user.calls, "setStatusText The installation was successful."));
    // Clears the journal and its folder, so the second description starts from the same state as
    // the first.
    fs::remove_all(scratch.drivePath("c/kelo"));
  }
}

TEST_F(InstallDriver, ProgressIsTheEntryIndexShareTruncated) {
  for (int count : {100, 3}) {
    WinInstallEngine fresh;
    RecordingWizard user;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < count; ++i) entries.emplace_back("f" + std::to_string(i) + ".txt", "x");
    int result = -100;
    ASSERT_EQ(scratch.run(fresh, user, driverDescription("<Welcome></Welcome>", "<FileSet Name=\"Main\">" + filesOf(count) +
                                                                       "</FileSet>"),
                          entries, [&] { result = fresh.install(&user); }),
              0);
    ASSERT_EQ(result, 0);
    const std::vector<int> progress = progressOf(user);
    // One value for each entry, starting with 0 for the first, and the closing 100.
    ASSERT_EQ(progress.size(), static_cast<size_t>(count + 1));
    EXPECT_EQ(progress[0], 0);
    if (count == 100) {
      // The index is divided first and then multiplied in floating point: 29 / 100.0 * 100 comes
      // out just under 29 and is truncated to 28. Computing i * 100 / count in integers, or
      // rounding, would give 29 and break this.
      EXPECT_EQ(progress[29], 28);
    } else {
      // One of three is 33.33, truncated to 33.
      EXPECT_EQ(progress[1], 33);
    }
    EXPECT_EQ(progress.back(), 100);
    // The second round uses the same file names and must create them anew, not overwrite them.
    fs::remove_all(scratch.drivePath("c/kelo"));
  }
}

TEST_F(InstallDriver, ExpansionStopsAt512Bytes) {
  // [dir] is 5 characters, so the two contents are 511 and 512 bytes long, one on each side of the
  // limit.
  const std::string small = "[dir]" + std::string(506, 'x');
  const std::string large = "[dir]" + std::string(507, 'x');
  ASSERT_EQ(small.size(), 511u);
  ASSERT_EQ(install("<FileSet Name=\"Main\"><FN Dest=\"[dir]\" ExpandVarsInFile=\"\">small.txt</FN>"
                    "<FN Dest=\"[dir]\" ExpandVarsInFile=\"\">large.txt</FN></FileSet>",
                    {{"small.txt", small}, {"large.txt", large}}),
            0);
  // The result has 7 + 506 = 513 bytes, so the limit applies to the content before expansion and
  // not to what comes out.
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/small.txt")), "c:\\kelo" + std::string(506, 'x'));
  // At 512 bytes the file is installed unchanged with its variable still in it, and this does not
  // count as an error.
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/large.txt")), large);
}

TEST_F(InstallDriver, AnUnknownVariableOrALongPathSkipsTheEntryOrFailsTheFile) {
  // Refuses the undo offered after errors, so the files that did succeed stay and can be checked.
  wizard.messageBoxAnswers = {0};
  const std::string longFolder = "c:\\" + std::string(250, 'd');
  const std::string longName = std::string(255, 'n') + ".txt";
  // Each entry takes another course: an unknown variable in Dest, an unknown variable in the
  // content, a file that succeeds, and a path that is too long. One failure does not stop the
  // others.
  ASSERT_EQ(install("<FileSet Name=\"Main\"><FN Dest=\"[nowhere]\\sub\">a.txt</FN>"
                    "<FN Dest=\"[dir]\" ExpandVarsInFile=\"\">b.txt</FN><FN Dest=\"[dir]\">c.txt</FN>"
                    "<FN Dest=\"" + longFolder + "\">" + longName + "</FN></FileSet>",
                    {{"a.txt", "a"}, {"b.txt", "[missing] value"}, {"c.txt", "c"}, {longName, "long"}}),
            0);
  // The list line is cut to 511 characters.
  EXPECT_TRUE(contains(wizard.listLines, ("FAILED to install " + longFolder + "\\" + longName).substr(0, 511)));
  // The folder must not be left behind when the file for it cannot be installed.
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/" + std::string(250, 'd'))));
  EXPECT_TRUE(contains(wizard.listLines, "FAILED to expand [nowhere]\\sub"));
  EXPECT_TRUE(contains(wizard.listLines, "FAILED to Create c:\\kelo\\b.txt"));
  // When expansion fails, no partly written or unexpanded file may remain.
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/b.txt")));
  EXPECT_FALSE(fs::exists(scratch.drivePath("sub")));
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/c.txt")), "c");
  EXPECT_TRUE(contains(wizard.calls, "setStatusText There were errors during the installation."));
}

// Gives the backup a temporary name in a folder that does not exist.
class UnwritableBackupEngine : public WinInstallEngine {
 public:
  int makeTempFileName(char* buffer, int size) override {
    // Counts the requests, so it depends on the second temporary name being the backup's. If an
    // installation comes to ask for temporary names in another order, this number must follow. The
    // first and later names are made by the real method.
    if (++calls == 2) return formatBounded(buffer, size, "%s", "c:\\missing\\backup.tmp") < 0 ? -1 : 0;
    return WinInstallEngine::makeTempFileName(buffer, size);
  }
  int calls = 0;
};

TEST_F(InstallDriver, AFailedBackupLeavesTheFileAndTheUndoRemovesTheRest) {
  const auto before = scratch.tree();
  UnwritableBackupEngine failing;
  // Accepts the offered undo, which is why install answers -1 below.
  wizard.messageBoxAnswers = {1};
  int result = -100;
  // a.txt is listed last and so is installed first. By the time the backup of config.txt fails
  // there is already a file and a folder for the undo to remove.
  ASSERT_EQ(scratch.run(failing, wizard,
                        driverDescription("<Welcome></Welcome>", "<FileSet Name=\"Main\"><FN Dest=\"c:\\shared\">config.txt"
                                                        "</FN><FN Dest=\"[dir]\\new\">a.txt</FN></FileSet>"),
                        {{"config.txt", "new config"}, {"a.txt", "a"}}, [&] { result = failing.install(&wizard); }),
            0);
  EXPECT_EQ(result, -1);
  bool backupLine = false;
  // Looks for the start of the line and two fragments, as the rest of the error text is not fixed
  // here.
  for (const std::string& line : wizard.listLines)
    backupLine |= line.rfind("FAILED to back up c:\\shared\\config.txt: ", 0) == 0 &&
                  line.find("BackupFile::addFile") != std::string::npos &&
                  line.find("There is a previous error") != std::string::npos;
  EXPECT_TRUE(backupLine);
  // Without a backup the old file could not be restored, so it must not be overwritten.
  EXPECT_FALSE(contains(wizard.listLines, "Overwrite c:\\shared\\config.txt"));
  EXPECT_TRUE(contains(wizard.calls, "messageBox 2 An error occurred during the installation.\nDo you want to undo "
                                     "changes made to your system?\n"));
  EXPECT_TRUE(contains(wizard.listLines, "Delete c:\\kelo\\new\\a.txt"));
  // Also shows that config.txt still has its old content and that the new folders are gone.
  EXPECT_EQ(scratch.tree(), before);
  EXPECT_TRUE(scratch.tempFiles().empty());
}

TEST_F(InstallDriver, TheUndoOfferKeepsOrRemovesTheInstallation) {
  const auto before = scratch.tree();
  // The package has no entry called gone, so a.txt fails and brings on the undo offer, while
  // config.txt is still installed after it.
  const std::string files =
      "<FileSet Name=\"Main\"><FN Dest=\"c:\\shared\">config.txt</FN><FN Dest=\"[dir]\" Alias=\"gone\">a.txt</FN>"
      "</FileSet>";
  // 1 comes first because its undo leaves the tree as it was, ready for the second round;
  // answering 0 leaves the installation in place.
  for (int answer : {1, 0}) {
    WinInstallEngine fresh;
    RecordingWizard user;
    user.messageBoxAnswers = {answer};
    int result = -100;
    ASSERT_EQ(scratch.run(fresh, user, driverDescription("<Welcome></Welcome>", files), {{"config.txt", "new config"}},
                          [&] { result = fresh.install(&user); }),
              0);
    EXPECT_TRUE(contains(user.calls, "setStatusText There were errors during the installation."));
    EXPECT_TRUE(scratch.tempFiles().empty());
    if (answer == 1) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(scratch.tree(), before);
    } else {
      // Keeping the installation counts as success in the return code, although the status text
      // reports errors.
      EXPECT_EQ(result, 0);
      EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/a.txt")), "");
      EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/shared/config.txt")), "new config");
      // The journal and the backup stay with a kept installation, so it can still be uninstalled
      // later.
      EXPECT_TRUE(fs::exists(scratch.drivePath("c/kelo/install.log")));
      EXPECT_TRUE(fs::exists(scratch.drivePath("c/kelo/install.bak")));
    }
  }
}

TEST_F(InstallDriver, AFailedRegistrationKeepsTheInstallationButAnswersOne) {
  std::string text = driverDescription("<Welcome></Welcome>", "<FileSet Name=\"Main\"><FN Dest=\"[dir]\">a.txt</FN></FileSet>");
  const std::string website = "<Website>https://kelo.invalid/</Website>";
  // Without the Website element the registration of the uninstaller fails. If driverDescription no
  // longer holds exactly this text, find returns npos and erase throws, so the test cannot pass by
  // accident.
  text.erase(text.find(website), website.size());
  int result = -100;
  ASSERT_EQ(scratch.run(engine, wizard, text, {{"a.txt", "a"}}, [&] { result = engine.install(&wizard); }), 0);
  // 1 sets this case apart from success with 0 and from an undone or cancelled installation with
  // -1; the files and the journal stay.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(wizard.listLines.back(), "FAILED to register the uninstaller");
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/a.txt")), "a");
  EXPECT_TRUE(fs::exists(scratch.drivePath("c/kelo/install.log")));
  EXPECT_TRUE(scratch.tempFiles().empty());
}

}  // namespace
