// The kelo-setup program installing a whole product and taking it away again, as a user and the
// system run it: the quiet install, its UninstallString, an upgrade over a first version, and
// runs stopped after every step of an install and of an uninstall.
#include "setuprun.h"

#include "installer/stophook.h"

#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The key where Windows keeps the machine-wide variables; the install appends its bin folder to
// PATH here.
constexpr const char* environmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::string registryValue(const char* key, const char* name) {
  std::string value;
  DWORD type = REG_NONE;
  if (!readRegistryText(HKEY_LOCAL_MACHINE, key, name, SIZE_MAX, &value, &type)) return "<none>";
  return std::to_string(type) + ":" + value;
}

// GoogleTest builds a new fixture for each test, so each starts with its own SetupRun and the
// files and values of SetUp. The tests take a MachineState before the first run and compare it
// again at the end; a leftover then fails the comparison without having to be named.
class SetupEndToEnd : public ::testing::Test {
 protected:
  // Prepares things that the install changes (config.txt, the Root value, PATH) next to things it
  // must leave alone (the comment line of the .ini file, another program's registry value). PATH
  // holds a %SystemRoot% reference and is of the expanding type, so a run that stored it expanded
  // would be noticed.
  void SetUp() override {
    fs::create_directories(drive("c/shared"));
    InstallerScratch::writeFile(drive("c/shared/config.txt"), "the user's config");
    InstallerScratch::writeFile(drive("c/shared/kelo.ini"), "[Paths]\r\nRoot=c:\\old\r\n; kept\r\n");
    kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, environmentKey, "PATH", "%SystemRoot%;c:\\tools", REG_EXPAND_SZ);
    kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Other", "Kept", "value");
  }

  std::string drive(const std::string& rest) const { return setup.scratch.drivePath(rest); }
  std::string read(const std::string& rest) const { return InstallerScratch::readFile(drive(rest)); }

  // A package of the product: files in [dir], [dir]\bin, [dir]\docs and c:\shared (over the
  // user's config), PATH, an .ini value, a shortcut and, when postInstall names a file, the test
  // child started afterwards to write its command line there. Its uninstaller is this very
  // program, installed as [dir]\uninstall.exe, or where it was built (a smaller package for the
  // tests that install it many times). Its path in the scratch folder.
  enum class Uninstaller { installed, built };
  std::string package(const std::string& name, const std::string& version, const std::string& postInstall = "",
                      Uninstaller uninstaller = Uninstaller::installed) {
    // Without a file name the description gets no PostInstall element at all, so nothing is
    // started after the install.
    const std::string post = postInstall.empty() ? ""
                                                 : "<PostInstall><RunProgram Arguments=\"line " + postInstall + "\">" +
                                                       std::string(KELO_TEST_CHILD) + "</RunProgram></PostInstall>";
    const bool installed = uninstaller == Uninstaller::installed;
    std::string description = driverDescription(
        "<Welcome></Welcome><CopyProgress></CopyProgress><Finish></Finish>",
        std::string(installed ? "<FileSet Name=\"Main\"><FN Dest=\"[dir]\" Executable=\"\">uninstall.exe</FN>"
                              : "<FileSet Name=\"Main\">") +
        "<FN Dest=\"[dir]\">uninstall.xml</FN>"
        "<FN Dest=\"[dir]\\bin\">kelo.exe</FN><FN Dest=\"[dir]\\docs\">readme.txt</FN>"
        "<FN Dest=\"c:\\shared\">config.txt</FN></FileSet>"
        "<Environment><Append VarName=\"PATH\">[dir]\\bin</Append></Environment>"
        "<IniFiles><Add FileName=\"c:\\shared\\kelo.ini\" Section=\"Paths\" Key=\"Root\">[dir]</Add></IniFiles>"
        "<Shortcuts><Add Type=\"File\" Dest=\"[dir]\\menu\" Target=\"[dir]\\bin\\kelo.exe\">Kelo.lnk</Add></Shortcuts>" +
            post);
    const std::string command = "<UninstallCmd>[dir]\\uninstall.exe</UninstallCmd>";
    if (!installed) description.replace(description.find(command), command.size(), "<UninstallCmd>" + kSetup + "</UninstallCmd>");
    PackageWriter writer;
    writer.add("install.xml", description);
    // This entry is the whole setup program, so it is compressed at level 1, zlib's fastest.
    if (installed) writer.add("uninstall.exe", InstallerScratch::readFile(kSetup), 1);
    // The same description goes in twice: above as install.xml, which the file set does not list,
    // and here as uninstall.xml, which is installed into [dir]. The contents carry the version, so
    // a test can tell whose file it reads.
    writer.add("uninstall.xml", description)
        .add("kelo.exe", "kelo " + version)
        .add("readme.txt", "readme of " + version)
        .add("config.txt", "config of " + version);
    const std::string path = setup.scratch.path(name);
    writer.end().writeTo(path);
    return path;
  }

  SetupRun setup{"kelo-setup-end-to-end"};
};

// Checks the traces of an install one by one, then runs the registered uninstall and asks for the
// exact state from before.
TEST_F(SetupEndToEnd, AQuietInstallIsTakenBackWholeByItsUninstallString) {
  const MachineState before = setup.state();
  const std::string post = setup.scratch.path("post.txt");
  const std::string pkg = package("kelo.pkg", "1", post);
  ASSERT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + pkg), 0) << setup.output;

  EXPECT_EQ(read("c/kelo/uninstall.exe"), InstallerScratch::readFile(kSetup));
  // The file set marks this entry as Executable; without the execute permission the
  // UninstallString could not start it.
  EXPECT_NE(fs::status(drive("c/kelo/uninstall.exe")).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(read("c/kelo/bin/kelo.exe"), "kelo 1");
  EXPECT_EQ(read("c/kelo/docs/readme.txt"), "readme of 1");
  EXPECT_EQ(read("c/shared/config.txt"), "config of 1");
  // Only the Root value differs from what SetUp wrote: the comment line after it and the CR LF
  // endings must survive.
  EXPECT_EQ(read("c/shared/kelo.ini"), "[Paths]\r\nRoot=c:\\kelo\r\n; kept\r\n");
  EXPECT_TRUE(fs::exists(drive("c/kelo/menu/Kelo.lnk")));
  EXPECT_TRUE(fs::exists(drive("c/kelo/install.log")));
  EXPECT_TRUE(fs::exists(drive("c/kelo/install.bak")));
  // The folder is appended after a semicolon, with the type still 2 and %SystemRoot% still
  // unexpanded.
  EXPECT_EQ(registryValue(environmentKey, "PATH"), "2:%SystemRoot%;c:\\tools;c:\\kelo\\bin");
  EXPECT_EQ(registryValue(kUninstallEntry, "DisplayName"), "1:Kelo");
  EXPECT_EQ(registryValue(kUninstallEntry, "DisplayVersion"), "1:3.1.4");
  EXPECT_EQ(registryValue(kUninstallEntry, "HelpLink"), "1:https://kelo.invalid/");
  EXPECT_EQ(registryValue(kUninstallEntry, "Publisher"), "1:Tanzo Group Ltd");
  // Program and journal path are both in quotes, so a target folder with blanks still gives one
  // argument each.
  EXPECT_EQ(registryValue(kUninstallEntry, "UninstallString"),
            "1:\"c:\\kelo\\uninstall.exe\" -uninstall=\"c:\\kelo\\install.log\" -uninstallApp=\"Kelo\"");
  EXPECT_FALSE(SetupRun::keyExists("Software\\Tanzo Group\\Installer\\Recovery\\Kelo"));
  // PostInstall starts its program without waiting for it.
  for (int i = 0; i < 500 && InstallerScratch::readFile(post).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above waits at most 500 times 10 ms, five seconds; if the child has written nothing
  // by then, this check fails instead of the test hanging.
  EXPECT_NE(InstallerScratch::readFile(post).find("line " + post), std::string::npos);

  ASSERT_TRUE(setup.runUninstallString());
  EXPECT_EQ(setup.state(), before);
  EXPECT_FALSE(SetupRun::keyExists(kUninstallEntry));
}

// The state after the first install is the yardstick for the second. The backup must go on holding
// the user's config and not the first install's copy of it, or the single uninstall at the end
// could not give it back.
TEST_F(SetupEndToEnd, AReinstallOfTheSameVersionLeavesWhatTheFirstLeftAndItsUninstallTakesItAll) {
  const MachineState before = setup.state();
  const std::string install = "-gui=0 -quiet=1 -bin=" + package("kelo.pkg", "1");
  ASSERT_EQ(setup.run(kSetup, install), 0) << setup.output;
  const MachineState first = setup.state();
  ASSERT_EQ(setup.run(kSetup, install), 0) << setup.output;
  EXPECT_EQ(setup.state(), first);
  ASSERT_TRUE(setup.runUninstallString());
  EXPECT_EQ(setup.state(), before);
}

TEST_F(SetupEndToEnd, AnUninstallKeepsTheUserFilesInItsFoldersAndTakesItsEntryWhateverThePaths) {
  // Blanks and non-ASCII characters (a euro sign and an i grave, whose UTF-8 holds the command
  // line's escape byte) in the target folder, the temporary folder and the configuration file's
  // name.
  const std::string temp = setup.scratch.path("temp dir \xe2\x82\xac\xc3\xac");
  // The folder has to exist before the first run, since an install without a temporary folder for
  // its journal fails.
  fs::create_directories(temp);
  setenv("TMPDIR", (temp + "/").c_str(), 1);
  const std::string configuration = setup.scratch.path("my config \xe2\x82\xac\xc3\xac.xml");
  // This value replaces the default target folder, so the product goes below c:\Kelo Renderer
  // instead of into c:\kelo.
  InstallerScratch::writeFile(configuration,
                              "<DefValues><Value Name=\"dir\" DataType=\"value\">c:\\Kelo Renderer\\\xe2\x82\xac\xc3\xac</Value></DefValues>");
  // Not const: the files that the user adds later are entered into this expected state before the
  // last comparison.
  MachineState before = setup.state();
  ASSERT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 --configFile=\"" + configuration + "\" -bin=" + package("kelo.pkg", "1")),
            0)
      << setup.output;
  const std::string dir = "c/Kelo Renderer/\xe2\x82\xac\xc3\xac";
  EXPECT_EQ(read(dir + "/bin/kelo.exe"), "kelo 1");
  EXPECT_EQ(registryValue(kUninstallEntry, "UninstallString"),
            "1:\"c:\\Kelo Renderer\\\xe2\x82\xac\xc3\xac\\uninstall.exe\" -uninstall=\"c:\\Kelo Renderer\\\xe2\x82\xac\xc3\xac\\install.log\" "
            "-uninstallApp=\"Kelo\"");
  // Both files come after the install and are in no package, so the uninstall must keep them and
  // the folders that lead to them.
  InstallerScratch::writeFile(drive(dir + "/notes.txt"), "mine");
  InstallerScratch::writeFile(drive(dir + "/bin/plugin.so"), "mine too");

  ASSERT_TRUE(setup.runUninstallString());
  // Three folders stay: bin for plugin.so, the target folder for notes.txt and c/Kelo Renderer for
  // the folder inside it. The docs and menu folders hold nothing of the user's and are not entered
  // here, so they must be gone.
  for (const std::string& folder : {std::string("c/Kelo Renderer"), dir, dir + "/bin"}) before.tree[folder] = "<dir>";
  before.tree[dir + "/notes.txt"] = "mine";
  before.tree[dir + "/bin/plugin.so"] = "mine too";
  EXPECT_EQ(setup.state(), before);
  EXPECT_FALSE(SetupRun::keyExists(kUninstallEntry));
}

TEST_F(SetupEndToEnd, FilesTheInstallReplacesKeepTheirPermissionsAndTheirCopiesArePrivate) {
  constexpr fs::perms privateFile = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms othersAny = fs::perms::group_all | fs::perms::others_all;
  const std::string config = drive("c/shared/config.txt");
  // The two modes are 0600 and 0755: one that gives others nothing, and one with read and execute
  // rights for them that the backup must not take over.
  for (const fs::perms mode : {privateFile, privateFile | fs::perms::owner_exec | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec}) {
    // The trace prints the mode in decimal: 0600 appears as 384 and 0755 as 493.
    SCOPED_TRACE(static_cast<int>(mode));
    fs::permissions(config, mode);
    const MachineState before = setup.state();
    ASSERT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + package("kelo.pkg", "1")), 0) << setup.output;
    EXPECT_EQ(read("c/shared/config.txt"), "config of 1");
    // The installer renames a new copy over the file, so the mode is kept only if it is carried
    // over to that copy.
    EXPECT_EQ(fs::status(config).permissions(), mode);
    // The backup holds the user's file, the journal names it.
    for (const char* kept : {"c/kelo/install.bak", "c/kelo/install.log"})
      EXPECT_EQ(fs::status(drive(kept)).permissions() & othersAny, fs::perms::none) << kept;
    ASSERT_TRUE(setup.runUninstallString());
    EXPECT_EQ(setup.state(), before);
    // Putting the user's file back replaces it a second time, so the mode is checked again after
    // the uninstall.
    EXPECT_EQ(fs::status(config).permissions(), mode);
  }
}

TEST_F(SetupEndToEnd, AnUpgradeUninstallsTheFirstVersionAndItsOwnUninstallGivesBackTheUserFiles) {
  fs::create_directories(drive("c/kelo/docs"));
  // The user's file stands where the package puts its own readme. The bytes 0x01 and 0xff are no
  // ordinary text, so backup and restore must copy the file byte for byte.
  InstallerScratch::writeFile(drive("c/kelo/docs/readme.txt"), "the user's own notes\r\n\x01\xff");
  const MachineState before = setup.state();
  ASSERT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + package("kelo1.pkg", "1")), 0) << setup.output;
  ASSERT_EQ(read("c/kelo/docs/readme.txt"), "readme of 1");

  // Version 2 asks, runs the first version's uninstaller as the system would and waits for its
  // events, then installs over what that uninstaller restored.
  ASSERT_EQ(setup.run(kSetup, "-gui=0 -bin=" + package("kelo2.pkg", "2"), "ok\n"), 0) << setup.output;
  // The question appears because this run goes without -quiet=1; the ok typed into it lets the
  // upgrade proceed.
  EXPECT_NE(setup.output.find("A previous version of Kelo is already installed."), std::string::npos) << setup.output;
  EXPECT_NE(setup.output.find("Type 'ok' or 'cancel': "), std::string::npos);
  EXPECT_NE(setup.output.find("Installation completed.\n"), std::string::npos);
  EXPECT_EQ(read("c/kelo/docs/readme.txt"), "readme of 2");
  EXPECT_EQ(read("c/kelo/bin/kelo.exe"), "kelo 2");
  const std::vector<std::string> journal = setup.scratch.lines(drive("c/kelo/install.log"));
  // OVER and CREATE show that the first version was really uninstalled. The user's readme was back
  // in place and is replaced, while kelo.exe was gone and is made anew; installing straight over
  // version 1 would have found both files there.
  EXPECT_TRUE(contains(journal, "FILE\tOVER\tc:\\kelo\\docs\\readme.txt"));
  EXPECT_TRUE(contains(journal, "FILE\tCREATE\tc:\\kelo\\bin\\kelo.exe"));
  // The bin folder appears once: the first version's uninstall took its own entry out before
  // version 2 appended the same one.
  EXPECT_EQ(registryValue(environmentKey, "PATH"), "2:%SystemRoot%;c:\\tools;c:\\kelo\\bin");

  ASSERT_TRUE(setup.runUninstallString());
  EXPECT_EQ(setup.state(), before);
}

// A run stopped by the hook: the step it stopped after, read from its output.
std::string stoppedStep(const std::string& output) {
  const std::string mark = "stopped after step ";
  const size_t at = output.find(mark);
  // An empty name is in none of the expected step sets, so output without the mark makes the set
  // comparison fail.
  if (at == std::string::npos) return "";
  const size_t from = at + mark.size();
  // The name ends at the next blank. If none follows, find gives npos and the length is so large
  // that substr takes the rest of the output.
  return output.substr(from, output.find(' ', from) - from);
}

// A complete install and uninstall first fix the two permitted end states. The install is then
// repeated and stopped one step later each time, and after each stop the recovery of the next run
// must reach one of those two states, never a mixture.
TEST_F(SetupEndToEnd, AnInstallStoppedAfterAnyStepEndsBeforeOrAfterItOnTheNextRun) {
  const std::string install = "-gui=0 -quiet=1 -bin=" + package("kelo.pkg", "1", "", Uninstaller::built);
  const MachineState before = setup.state();
  ASSERT_EQ(setup.run(kSetup, install), 0) << setup.output;
  const MachineState after = setup.state();
  ASSERT_TRUE(setup.runUninstallString());
  ASSERT_EQ(setup.state(), before);

  std::set<std::string> steps;
  int stops = 0;
  // The loop has no limit of its own: n grows until it exceeds the number of steps, the run then
  // completes with status 0 and the loop ends. A status other than 0 or the stop's own fails the
  // test.
  for (int n = 1;; ++n) {
    SCOPED_TRACE("stop after step " + std::to_string(n));
    // The star counts steps of every kind, whereas recovery:1 below stops after the first step of
    // that one kind.
    const int status = setup.run(kSetup, install, "", "*:" + std::to_string(n));
    if (status == 0) break;
    ASSERT_EQ(status, StopHook::stoppedStatus) << setup.output;
    ++stops;
    const std::string step = stoppedStep(setup.output);
    steps.insert(step);
    // Stopped right after its recovery, this run shows what recovery alone makes of the
    // interrupted install. Left to go on, it would install the product again and hide the result.
    ASSERT_EQ(setup.run(kSetup, install, "", "recovery:1"), StopHook::stoppedStatus) << setup.output;
    const MachineState recovered = setup.state();
    EXPECT_TRUE(recovered == before || recovered == after) << step << ::testing::PrintToString(recovered);
    for (const std::string& file : setup.scratch.tempFiles())
      EXPECT_EQ(fs::path(file).filename().string().rfind("klinstall", 0), std::string::npos) << step << " " << file;
    // If recovery completed the install, it is uninstalled here, so that each round starts from
    // the same state.
    if (recovered == after) {
      ASSERT_TRUE(setup.runUninstallString()) << step;
      ASSERT_EQ(setup.state(), before) << step;
    }
  }
  // The run that ended the loop was never stopped, so it must match the undisturbed install.
  EXPECT_EQ(setup.state(), after);
  // Guards against a loop that tests nothing: if the hook never stopped a run, the first one would
  // return 0 and leave stops at 0.
  EXPECT_GT(stops, 30);
  // Each kind of step must have been the last before a stop at least once. A kind added to the
  // install has to be added here too.
  EXPECT_EQ(steps, (std::set<std::string>{"recovery", "journal", "backup", "file", "folder", "registry", "ini",
                                          "shortcut", "commit"}));
}

TEST_F(SetupEndToEnd, AnUninstallStoppedBeforeItDeletesTheJournalEndsAtThePriorStateWhenRunAgain) {
  // Installed with the product, the uninstaller must outlive every stop before the journal goes.
  const std::string install = "-gui=0 -quiet=1 -bin=" + package("kelo.pkg", "1");
  const MachineState before = setup.state();
  const std::string copy = setup.scratch.path("kelouninst.log");
  std::set<std::string> steps;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("stop after step " + std::to_string(n));
    // Each round needs a fresh install, because the one before ended with the product uninstalled.
    ASSERT_EQ(setup.run(kSetup, install), 0) << setup.output;
    // The real uninstall as the relaunch starts it, on a copy of the journal.
    fs::copy_file(drive("c/kelo/install.log"), copy, fs::copy_options::overwrite_existing);
    // With -uninstallFile the program uninstalls in this very process instead of relaunching a
    // copy, so the status of the stop comes back to the test.
    const int status = setup.run(kSetup, "-gui=0 -uninstallFile=" + copy + " -uninstallApp=Kelo", "", "*:" + std::to_string(n));
    if (status == 0) {
      EXPECT_EQ(setup.state(), before);
      break;
    }
    ASSERT_EQ(status, StopHook::stoppedStatus) << setup.output;
    // Without the journal the uninstall cannot be run again, so the test ends at the first stop
    // that finds it gone. The break comes before the insert, which keeps that step out of the set
    // compared below.
    if (!fs::exists(drive("c/kelo/install.log"))) break;
    steps.insert(stoppedStep(setup.output));
    // Goes through the registry entry, as a user would, and so works only if the entry, the
    // installed uninstaller and the journal have all outlived the stop.
    ASSERT_TRUE(setup.runUninstallString()) << setup.output;
    EXPECT_EQ(setup.state(), before);
  }
  EXPECT_EQ(steps, (std::set<std::string>{"recovery", "file", "registry", "ini", "shortcut"}));
}

TEST_F(SetupEndToEnd, AnInstallThatCannotBeKeptWholeIsUndoneAndWhatItCouldNotUndoEndsOnTheNextRun) {
  const std::string install = "-gui=0 -quiet=1 -bin=" + package("kelo.pkg", "1", "", Uninstaller::built);
  // Made before the state is taken, because creating a blocker also creates its parent folders,
  // while remove takes away only the blocker itself.
  fs::create_directories(drive("c/kelo/bin"));
  const MachineState before = setup.state();
  // Folders standing where the installer writes the copy it renames over a file.
  const std::vector<std::vector<std::string>> cases = {
      // The backup cannot be staged beside its final name.
      {"c/kelo/install.bak.kelonew"},
      // A file cannot be written, and the undo cannot put the user's config back.
      {"c/kelo/bin/kelo.exe.kelonew", "c/shared/config.txt.kelorestore"},
  };
  for (const std::vector<std::string>& blockers : cases) {
    SCOPED_TRACE(blockers.front());
    // A folder cannot be opened as a file for writing, whatever the user's rights, so these steps
    // fail even for root.
    for (const std::string& blocker : blockers) fs::create_directories(drive(blocker));
    EXPECT_EQ(setup.run(kSetup, install), 1) << setup.output;
    EXPECT_FALSE(SetupRun::keyExists(kUninstallEntry));
    // The blockers must go before the next run: in the second case its recovery has to write
    // config.txt.kelorestore, the very name that was blocked.
    for (const std::string& blocker : blockers) fs::remove(drive(blocker));
    // This run ends after its recovery, so the state compared next owes nothing to a new install.
    ASSERT_EQ(setup.run(kSetup, install, "", "recovery:1"), StopHook::stoppedStatus) << setup.output;
    EXPECT_EQ(setup.state(), before);
    EXPECT_TRUE(setup.scratch.tempFiles().empty());
  }
}

TEST_F(SetupEndToEnd, AnIniValueThatCouldNotBeWrittenLeavesNothingToUndo) {
  // A folder in place of the .ini file: the value is recorded, then cannot be written.
  fs::remove(drive("c/shared/kelo.ini"));
  // The file had to be removed first, since a folder cannot be created where a file of that name
  // stands.
  fs::create_directories(drive("c/shared/kelo.ini"));
  const MachineState before = setup.state();
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + package("kelo.pkg", "1", "", Uninstaller::built)), 1)
      << setup.output;
  // No second run helps here: the failed install must have undone itself completely. The journal
  // names an .ini value that never reached the file, and undoing it must not count as a failure.
  EXPECT_EQ(setup.state(), before);
  EXPECT_TRUE(setup.scratch.tempFiles().empty());
}

TEST_F(SetupEndToEnd, AnInstallationWhoseUninstallerCannotBeRegisteredIsRegisteredByTheNextRun) {
  const std::string text = driverDescription("<Welcome></Welcome><CopyProgress></CopyProgress><Finish></Finish>",
                                             "<FileSet Name=\"Main\"><FN Dest=\"[dir]\">a.txt</FN></FileSet>");
  std::string unregistrable = text;
  const std::string website = "<Website>https://kelo.invalid/</Website>";
  // The two packages differ only in the Website element. It has to be present in the description,
  // as erase throws out_of_range when find gives npos.
  unregistrable.erase(unregistrable.find(website), website.size());
  const std::string broken = setup.scratch.path("broken.pkg");
  const std::string whole = setup.scratch.path("whole.pkg");
  PackageWriter().add("install.xml", unregistrable).add("a.txt", "a").end().writeTo(broken);
  PackageWriter().add("install.xml", text).add("a.txt", "a").end().writeTo(whole);

  // The status is 1 although a.txt stays: the files are installed, only the entry for the
  // uninstaller is missing.
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + broken), 1) << setup.output;
  EXPECT_EQ(read("c/kelo/a.txt"), "a");
  EXPECT_FALSE(SetupRun::keyExists(kUninstallEntry));
  // The stop after recovery proves that the entry checked next was written by the recovery and not
  // by a second install.
  ASSERT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + whole, "", "recovery:1"), StopHook::stoppedStatus)
      << setup.output;
  // This file set contains no uninstall.exe, so the test compares the command as text and does not
  // run it.
  EXPECT_EQ(registryValue(kUninstallEntry, "UninstallString"),
            "1:\"c:\\kelo\\uninstall.exe\" -uninstall=\"c:\\kelo\\install.log\" -uninstallApp=\"Kelo\"");
  EXPECT_FALSE(SetupRun::keyExists("Software\\Tanzo Group\\Installer\\Recovery\\Kelo"));
}

TEST_F(SetupEndToEnd, AnUninstallThatCannotPutAFileBackKeepsItsEntryAndEndsWhenRunAgain) {
  const MachineState before = setup.state();
  ASSERT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + package("kelo.pkg", "1", "", Uninstaller::built)), 0)
      << setup.output;
  const std::string blocker = drive("c/shared/config.txt.kelorestore");
  // Blocks the name under which the user's config is written before it is renamed into place, so
  // the restore fails.
  fs::create_directories(blocker);
  // True although the config could not be put back, so the outcome has to be read from the
  // machine.
  ASSERT_TRUE(setup.runUninstallString());
  // The backup holds the user's config: it stays, and so does the entry that runs the uninstall.
  EXPECT_EQ(read("c/shared/config.txt"), "config of 1");
  EXPECT_TRUE(fs::exists(drive("c/kelo/install.bak")));
  EXPECT_TRUE(SetupRun::keyExists(kUninstallEntry));

  fs::remove(blocker);
  // The second uninstall finds part of its work already done by the first and must still arrive at
  // the exact state from before.
  ASSERT_TRUE(setup.runUninstallString());
  EXPECT_EQ(setup.state(), before);
}

TEST_F(SetupEndToEnd, AnUninstallThatCannotRecordItselfInProgressChangesNothing) {
  const MachineState before = setup.state();
  ASSERT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + package("kelo.pkg", "1", "", Uninstaller::built)), 0)
      << setup.output;
  // The expected result of the blocked uninstall is the untouched installation, not the state
  // before it.
  const MachineState installed = setup.state();
  // A folder where the registry writes the copy it renames over its file: no registry write
  // succeeds.
  const std::string blocker = drive("registry.new");
  fs::create_directories(blocker);
  ASSERT_TRUE(setup.runUninstallString());
  // Removed before the comparison, since the installed state was taken without it, and before the
  // second uninstall, which has to write the registry.
  fs::remove(blocker);
  // Files are compared as well as the registry: the uninstall must give up before it deletes the
  // first file, or a later run would have no record of a half-removed product.
  EXPECT_EQ(setup.state(), installed);

  // The refused attempt must not have used up anything that the uninstall needs, so the same entry
  // now completes it.
  ASSERT_TRUE(setup.runUninstallString());
  EXPECT_EQ(setup.state(), before);
}

}  // namespace
