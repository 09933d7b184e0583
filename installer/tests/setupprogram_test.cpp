// The kelo-setup program run as a user runs it, with the drive root, the registry file and the
// temporary folder in a scratch folder.

#include "installer/consolewizard.h"
#include "installer/setupprogram.h"
#include "installer/wizardwindow.h"

#include "setuprun.h"
#include "testing/scopedvariable.h"

#include <windows.h>

#include "winhooks.h"
#include "winuseraction.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class SetupProgramRun : public ::testing::Test {
 protected:
  // A package installing a.txt into [dir] and b.txt into [dir]\docs; its uninstall shows the
  // pages given.
  std::string package(const std::string& welcome = "",
                      const std::string& uninstallDialogs = "<CopyProgress></CopyProgress><Finish></Finish>") const {
    PackageWriter writer;
    writer.add("install.xml",
               driverDescription("<Welcome>" + welcome + "</Welcome><CopyProgress></CopyProgress><Finish></Finish>",
                                 "<FileSet Name=\"Main\"><FN Dest=\"[dir]\">a.txt</FN>"
                                 "<FN Dest=\"[dir]\\docs\">b.txt</FN><FN Dest=\"[dir]\">uninstall.xml</FN></FileSet>"));
    writer.add("a.txt", "alpha").add("b.txt", "beta").add("uninstall.xml",
                                                         driverDescription("<Welcome></Welcome>", "", "", uninstallDialogs));
    return writer.end().bytes();
  }

  // Installs the package of installPackage and copies its journal where the relaunch would:
  // the copy's path.
  std::string installAndCopyJournal(const std::string& installPackage) {
    const std::string pkg = scratch.path("kelo.pkg");
    InstallerScratch::writeFile(pkg, installPackage);
    EXPECT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + pkg), 0) << setup.output;
    const std::string copy = scratch.path("kelouninst.log");
    fs::copy_file(scratch.drivePath("c/kelo/install.log"), copy, fs::copy_options::overwrite_existing);
    return copy;
  }

  // A named event as a waiting installation makes it, not set.
  static HANDLE waitableEvent(const char* name) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name);
    ResetEvent(event);
    return event;
  }

  std::string installed(const std::string& name) const {
    return InstallerScratch::readFile(scratch.drivePath("c/kelo/" + name));
  }

  SetupRun setup{"kelo-setup"};
  DriverScratch& scratch = setup.scratch;
};

TEST_F(SetupProgramRun, InstallsThePackageAppendedAtTheMarker) {
  const std::string program = scratch.path("kelo-setup-with-package");
  const std::string image = InstallerScratch::readFile(kSetup);
  ASSERT_EQ(image.find("_BINARYIMAGEOFFSET_"), image.rfind("_BINARYIMAGEOFFSET_"));
  ASSERT_TRUE(PackageWriter::appendToProgram(kSetup, package(), program));
  fs::permissions(program, fs::perms::owner_all);
  EXPECT_EQ(setup.run(program, "-gui=0 -quiet=1"), 0) << setup.output;
  EXPECT_EQ(installed("a.txt"), "alpha");
  EXPECT_EQ(installed("docs/b.txt"), "beta");
  EXPECT_EQ(setup.output.rfind("Starting installation.\n", 0), 0u) << setup.output;
  EXPECT_NE(setup.output.find("Installation completed.\n"), std::string::npos) << setup.output;
  // Without debug there is no log file.
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/wininstaller.log.txt")));
}

TEST_F(SetupProgramRun, InstallsFromBinAtOffsetZeroAndLogsOnlyWithDebug) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  InstallerScratch::writeFile(scratch.drivePath("c/wininstaller.log.txt"), "an old log that is replaced\n");
  EXPECT_EQ(setup.run(kSetup, "--GUI=0 -quiet=1 -Debug=1 -bin=" + pkg), 0) << setup.output;
  EXPECT_EQ(installed("a.txt"), "alpha");
  const std::vector<std::string> log = scratch.lines(scratch.drivePath("c/wininstaller.log.txt"));
  std::vector<std::string> entryLines;
  for (const std::string& line : log) {
    for (const char* wanted : {"Installation started", "Getting module handle", "Loading riched20.dll",
                               "Installation finished (res=0)", "an old log"})
      if (line.find(wanted) != std::string::npos) entryLines.push_back(wanted);
  }
  EXPECT_EQ(entryLines, (std::vector<std::string>{"Installation started", "Getting module handle",
                                                   "Loading riched20.dll", "Installation finished (res=0)"}));
}

TEST_F(SetupProgramRun, AnswersTypedOnTheConsolePutTheFilesIntoTheTypedFolder) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package("<Field Label=\"Folder\">dir</Field>"));
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -bin=" + pkg, "c:\\typed here\n"), 0) << setup.output;
  EXPECT_NE(setup.output.find("Folder=c:\\kelo\nType new value or <Enter> to keep the default: "), std::string::npos) << setup.output;
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/typed here/docs/b.txt")), "beta");
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo")));
}

TEST_F(SetupProgramRun, TheUninstallStringRelaunchesACopyThatUninstalls) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  ASSERT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + pkg), 0) << setup.output;
  HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, "KeloUninstallerEnd");
  ResetEvent(ended);
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -uninstall='c:\\kelo\\install.log' -uninstallApp=Kelo"), 0) << setup.output;
  EXPECT_EQ(WaitForSingleObject(ended, 20000), WAIT_OBJECT_0);
  CloseHandle(ended);
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/a.txt")));
  EXPECT_FALSE(SetupRun::keyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelo"));
  // The copies went into a private folder; the journal copy is gone, the program copy stays runnable.
  std::vector<fs::path> copies;
  for (const auto& item : fs::recursive_directory_iterator(scratch.path("tmp")))
    if (item.is_regular_file()) copies.push_back(item.path());
  ASSERT_EQ(copies.size(), 1u) << setup.output;
  EXPECT_EQ(copies[0].filename(), "kelouninst.dll");
  EXPECT_NE(copies[0].parent_path(), fs::path(scratch.path("tmp")));
  EXPECT_NE(fs::status(copies[0]).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Started with its standard output closed, the program installs as always: what the console
// prints reaches no file that it opens, such as the journal.
TEST_F(SetupProgramRun, AClosedStandardOutputReachesNoFile) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  const int status = std::system(("'" + kSetup + "' -gui=0 -quiet=1 -bin='" + pkg + "' >&-").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(installed("a.txt"), "alpha");
  const std::string journal = installed("install.log");
  EXPECT_EQ(journal.find("Starting installation."), std::string::npos) << journal;
  EXPECT_EQ(journal.find("Create "), std::string::npos) << journal;
}

// A temporary folder named relative to the current one is the same folder for the copy, which
// starts in its own private folder.
TEST_F(SetupProgramRun, TheRelaunchWorksWithARelativeTemporaryFolder) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  ASSERT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + pkg), 0) << setup.output;
  const ScopedVariable relativeTemp("TMPDIR", "tmp");
  HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, "KeloUninstallerEnd");
  ResetEvent(ended);
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -uninstall='c:\\kelo\\install.log' -uninstallApp=Kelo", "", "", scratch.path("")),
            0)
      << setup.output;
  EXPECT_EQ(WaitForSingleObject(ended, 20000), WAIT_OBJECT_0);
  CloseHandle(ended);
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/a.txt")));
  EXPECT_FALSE(SetupRun::keyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelo"));
}

TEST_F(SetupProgramRun, AFailedRelaunchSignalsTheEndAndLeavesNoCopies) {
  HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, "KeloUninstallerEnd");
  ResetEvent(ended);
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -uninstall='c:\\missing.log' -uninstallApp=Kelo"), 255) << setup.output;
  EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_OBJECT_0);
  CloseHandle(ended);
  EXPECT_TRUE(fs::is_empty(scratch.path("tmp")));
}

TEST_F(SetupProgramRun, ExitsOneWithoutAPackage) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  // No package: the program file carries the bare marker, and a missing bin.
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -quiet=1"), 1) << setup.output;
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + scratch.path("missing.pkg")), 1) << setup.output;
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo")));
}

// Named but too long to load, the configuration file cannot be loaded: the install stops.
TEST_F(SetupProgramRun, AConfigurationFileNameTooLongToLoadStopsTheInstall) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + pkg + " -configFile=" + std::string(512, 'c')), 1)
      << setup.output;
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo")));
}

// A run that could not install (no temporary folder for its journal, a file it could not write
// and so undone) ends with status 1 and says that it failed, never that it completed.
TEST_F(SetupProgramRun, AnInstallThatFailsSaysSo) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  fs::create_directories(scratch.drivePath("c/kelo"));
  InstallerScratch::writeFile(scratch.drivePath("c/kelo/docs"), "a file where the folder goes");
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + pkg), 1) << setup.output;
  EXPECT_NE(setup.output.find("FAILED to Create c:\\kelo\\docs\\b.txt\n"), std::string::npos) << setup.output;
  EXPECT_EQ(setup.output.substr(setup.output.rfind('\n', setup.output.size() - 2) + 1), "Installation failed.\n");
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/a.txt")));

  fs::remove(scratch.drivePath("c/kelo/docs"));
  const ScopedVariable missingTemp("TMPDIR", scratch.path("missing").c_str());
  EXPECT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + pkg), 1) << setup.output;
  EXPECT_EQ(setup.output,
            "Starting installation.\nFAILED to create the install journal in the temporary folder\n"
            "Installation failed.\n");
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/a.txt")));
}

TEST_F(SetupProgramRun, RealUninstallRemovesTheInstallationAndItsEntry) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  const std::string entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelo";
  const std::string copy = scratch.path("kelouninst.log");
  struct Case {
    std::string app;
    int status;
    bool entryKept;
  };
  // A missing, empty or backslashed entry name deletes nothing and fails; the uninstall itself runs.
  for (const Case& c : {Case{"", 255, true}, Case{"-uninstallApp=", 255, true}, Case{"-uninstallApp=Kelo\\..", 255, true},
                        Case{"-uninstallApp=Kelo", 0, false}}) {
    SCOPED_TRACE(c.app);
    ASSERT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -bin=" + pkg), 0) << setup.output;
    ASSERT_EQ(installed("a.txt"), "alpha");
    ASSERT_TRUE(SetupRun::keyExists(entry));
    fs::copy_file(scratch.drivePath("c/kelo/install.log"), copy, fs::copy_options::overwrite_existing);
    // A newer installation waits on these; each run signals both, failed or not.
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, "KeloUninstallerStart");
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, "KeloUninstallerEnd");
    ResetEvent(started);
    ResetEvent(ended);
    EXPECT_EQ(setup.run(kSetup, "-gui=0 -quiet=1 -uninstallFile=" + copy + " " + c.app), c.status) << setup.output;
    EXPECT_EQ(WaitForSingleObject(started, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_OBJECT_0);
    CloseHandle(started);
    CloseHandle(ended);
    EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/a.txt")));
    EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/docs/b.txt")));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(SetupRun::keyExists(entry), c.entryKept);
  }
}

TEST(SetupProgramRelaunch, TheCommandLineEndsWithTheEntryNameOrTheConsoleOptionAndReadsBack) {
  const std::string escape = "\xAC";
  struct Case {
    const char* app;
    int gui;
    std::string ending;
  };
  for (const Case& c : {Case{"Key", 1, "-uninstallApp=\"Key\""}, Case{"Key", 0, "-uninstallApp=\"Key\" -gui=0"},
                        Case{"Kelo \"Pro\"", 1, "-uninstallApp=\"Kelo " + escape + "\"Pro" + escape + "\"\""}}) {
    SCOPED_TRACE(c.app);
    const std::string line =
        SetupProgram::relaunchCommandLine("/tmp/k x/kelouninst.dll", "/tmp/k x/kelouninst.log", c.app, c.gui);
    EXPECT_EQ(line.rfind("\"/tmp/k x/kelouninst.dll\" -uninstallFile=\"/tmp/k x/kelouninst.log\" ", 0), 0u) << line;
    ASSERT_GE(line.size(), c.ending.size());
    EXPECT_EQ(line.substr(line.size() - c.ending.size()), c.ending);
    // The copy reads back what was written.
    CommandLine options;
    ASSERT_EQ(options.parseCommandLine(line.c_str(), 0xAC), 0);
    const SetupProgram::Settings settings = SetupProgram::readSettings(options);
    EXPECT_STREQ(settings.uninstallFile, "/tmp/k x/kelouninst.log");
    EXPECT_STREQ(settings.uninstallApp, c.app);
    EXPECT_EQ(settings.gui, c.gui);
  }
}

// The user cancels the real uninstall in the wizard window, on the page before the uninstall.
TEST_F(SetupProgramRun, ACancelledRealUninstallKeepsTheEntryDeletesTheCopyAndSignalsTheEnd) {
  const std::string copy = installAndCopyJournal(package("", "<Welcome></Welcome><CopyProgress></CopyProgress><Finish></Finish>"));
  HANDLE ended = waitableEvent("KeloUninstallerEnd");
  MSG stale;
  while (PeekMessageA(&stale, nullptr, 0, 0, PM_REMOVE)) {
  }
  kwin32::hooks::clearMessageBoxes();
  kwin32::hooks::setMessageBoxAnswer(IDYES);
  WizardWindow window;
  ConsoleWizard console;
  FileLogSink mainLog;
  SetupProgram program(window, console, mainLog);
  int clicks = 0;
  kwin32::hooks::setIdleScript([&] {
    if (clicks++ > 0) {
      ADD_FAILURE() << "the wizard still waits after the cancel";
      PostQuitMessage(99);
      return true;
    }
    kwin32::user::click(GetDlgItem(window.window(), 104));
    return true;
  });
  const std::string line = "\"" + kSetup + "\" -uninstallFile=\"" + copy + "\" -uninstallApp=Kelo";
  EXPECT_EQ(program.main(line.c_str(), 0), -1);
  kwin32::hooks::setIdleScript({});
  kwin32::hooks::setMessageBoxAnswer(IDOK);
  ASSERT_EQ(kwin32::hooks::messageBoxes().size(), 1u);
  EXPECT_EQ(kwin32::hooks::messageBoxes()[0].caption, "Cancel confirmation");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(installed("a.txt"), "alpha");
  EXPECT_TRUE(SetupRun::keyExists(kUninstallEntry));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_OBJECT_0);
  CloseHandle(ended);
}

// A newer installation waits for the start, then the end. The uninstall is held between them
// on its journal copy, a pipe that the test fills only after it has looked.
TEST_F(SetupProgramRun, AWaitingProcessSeesTheStartBeforeTheEnd) {
  const std::string journal = installAndCopyJournal(package());
  const std::string copy = scratch.path("held.log");
  ASSERT_EQ(mkfifo(copy.c_str(), 0600), 0);
  HANDLE started = waitableEvent("KeloUninstallerStart");
  HANDLE ended = waitableEvent("KeloUninstallerEnd");
  const std::string command = "'" + kSetup + "' -gui=0 -quiet=1 -uninstallFile='" + copy + "' -uninstallApp=Kelo >'" +
                              scratch.path("uninstall.txt") + "' 2>&1 &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(WaitForSingleObject(started, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ended, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  // Opened without blocking: a pipe nobody reads fails to open instead of holding the test.
  int writer = -1;
  for (int i = 0; i < 2000 && writer < 0; ++i) {
    writer = open(copy.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) Sleep(10);
  }
  ASSERT_GE(writer, 0);
  const std::string bytes = InstallerScratch::readFile(journal);
  EXPECT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(writer);
  EXPECT_EQ(WaitForSingleObject(ended, 20000), WAIT_OBJECT_0);
  CloseHandle(started);
  CloseHandle(ended);
}

}  // namespace
