// The kelo-setup program run as a user runs it, with the drive root, the registry file and the
// temporary folder in a scratch folder.

#include "drivertestsupport.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kSetup = KELO_SETUP_PROGRAM;

class SetupProgramRun : public ::testing::Test {
 protected:
  // A package installing a.txt into [dir] and b.txt into [dir]\docs.
  std::string package(const std::string& welcome = "") const {
    PackageWriter writer;
    writer.add("install.xml",
               driverDescription("<Welcome>" + welcome + "</Welcome><CopyProgress></CopyProgress><Finish></Finish>",
                                 "<FileSet Name=\"Main\"><FN Dest=\"[dir]\">a.txt</FN>"
                                 "<FN Dest=\"[dir]\\docs\">b.txt</FN><FN Dest=\"[dir]\">uninstall.xml</FN></FileSet>"));
    writer.add("a.txt", "alpha").add("b.txt", "beta").add("uninstall.xml", driverDescription("<Welcome></Welcome>", ""));
    return writer.end().bytes();
  }

  // The program's exit status, its standard output in output.
  int runProgram(const std::string& program, const std::string& arguments, const std::string& input = "") {
    const std::string in = scratch.path("stdin.txt");
    InstallerScratch::writeFile(in, input);
    const std::string command =
        "'" + program + "' " + arguments + " <'" + in + "' >'" + scratch.path("stdout.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    output = InstallerScratch::readFile(scratch.path("stdout.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  }

  std::string installed(const std::string& name) const {
    return InstallerScratch::readFile(scratch.drivePath("c/kelo/" + name));
  }

  static bool keyExists(const std::string& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
  }

  DriverScratch scratch{"kelo-setup"};
  std::string output;
};

TEST_F(SetupProgramRun, InstallsThePackageAppendedAtTheMarker) {
  const std::string program = scratch.path("kelo-setup-with-package");
  const std::string setup = InstallerScratch::readFile(kSetup);
  ASSERT_EQ(setup.find("_BINARYIMAGEOFFSET_"), setup.rfind("_BINARYIMAGEOFFSET_"));
  ASSERT_TRUE(PackageWriter::appendToProgram(kSetup, package(), program));
  fs::permissions(program, fs::perms::owner_all);
  EXPECT_EQ(runProgram(program, "-gui=0 -quiet=1"), 0) << output;
  EXPECT_EQ(installed("a.txt"), "alpha");
  EXPECT_EQ(installed("docs/b.txt"), "beta");
  EXPECT_EQ(output.rfind("Starting installation.\n", 0), 0u) << output;
  EXPECT_NE(output.find("Installation completed.\n"), std::string::npos) << output;
  // Without debug there is no log file.
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/wininstaller.log.txt")));
}

TEST_F(SetupProgramRun, InstallsFromBinAtOffsetZeroAndLogsOnlyWithDebug) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  InstallerScratch::writeFile(scratch.drivePath("c/wininstaller.log.txt"), "an old log that is replaced\n");
  EXPECT_EQ(runProgram(kSetup, "--GUI=0 -quiet=1 -Debug=1 -bin=" + pkg), 0) << output;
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
  EXPECT_EQ(runProgram(kSetup, "-gui=0 -bin=" + pkg, "c:\\typed here\n"), 0) << output;
  EXPECT_NE(output.find("Folder=c:\\kelo\nType new value or <Enter> to keep the default: "), std::string::npos) << output;
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/typed here/docs/b.txt")), "beta");
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo")));
}

TEST_F(SetupProgramRun, TheUninstallStringRelaunchesACopyThatUninstalls) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  ASSERT_EQ(runProgram(kSetup, "-gui=0 -quiet=1 -bin=" + pkg), 0) << output;
  HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, "KeloUninstallerEnd");
  ResetEvent(ended);
  EXPECT_EQ(runProgram(kSetup, "-gui=0 -uninstall='c:\\kelo\\install.log' -uninstallApp=Kelo"), 0) << output;
  EXPECT_EQ(WaitForSingleObject(ended, 20000), WAIT_OBJECT_0);
  CloseHandle(ended);
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/a.txt")));
  EXPECT_FALSE(keyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelo"));
  // The copies went into a private folder; the journal copy is gone, the program copy stays runnable.
  std::vector<fs::path> copies;
  for (const auto& item : fs::recursive_directory_iterator(scratch.path("tmp")))
    if (item.is_regular_file()) copies.push_back(item.path());
  ASSERT_EQ(copies.size(), 1u) << output;
  EXPECT_EQ(copies[0].filename(), "kelouninst.dll");
  EXPECT_NE(copies[0].parent_path(), fs::path(scratch.path("tmp")));
  EXPECT_NE(fs::status(copies[0]).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(SetupProgramRun, AFailedRelaunchSignalsTheEndAndLeavesNoCopies) {
  HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, "KeloUninstallerEnd");
  ResetEvent(ended);
  EXPECT_EQ(runProgram(kSetup, "-gui=0 -uninstall='c:\\missing.log' -uninstallApp=Kelo"), 255) << output;
  EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_OBJECT_0);
  CloseHandle(ended);
  EXPECT_TRUE(fs::is_empty(scratch.path("tmp")));
}

TEST_F(SetupProgramRun, ExitsOneWithoutAPackage) {
  const std::string pkg = scratch.path("kelo.pkg");
  InstallerScratch::writeFile(pkg, package());
  // No package: the program file carries the bare marker, and a missing bin.
  EXPECT_EQ(runProgram(kSetup, "-gui=0 -quiet=1"), 1) << output;
  EXPECT_EQ(runProgram(kSetup, "-gui=0 -quiet=1 -bin=" + scratch.path("missing.pkg")), 1) << output;
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo")));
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
    ASSERT_EQ(runProgram(kSetup, "-gui=0 -quiet=1 -bin=" + pkg), 0) << output;
    ASSERT_EQ(installed("a.txt"), "alpha");
    ASSERT_TRUE(keyExists(entry));
    fs::copy_file(scratch.drivePath("c/kelo/install.log"), copy, fs::copy_options::overwrite_existing);
    // A newer installation waits on these; each run signals both, failed or not.
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, "KeloUninstallerStart");
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, "KeloUninstallerEnd");
    ResetEvent(started);
    ResetEvent(ended);
    EXPECT_EQ(runProgram(kSetup, "-gui=0 -quiet=1 -uninstallFile=" + copy + " " + c.app), c.status) << output;
    EXPECT_EQ(WaitForSingleObject(started, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_OBJECT_0);
    CloseHandle(started);
    CloseHandle(ended);
    EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/a.txt")));
    EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/docs/b.txt")));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(keyExists(entry), c.entryKept);
  }
}

}  // namespace
