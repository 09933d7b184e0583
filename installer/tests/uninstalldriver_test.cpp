/*
 * Runs the engine's uninstall on hand-written journals and checks the lines shown to the user, the
 * return value and what remains on the scratch drive. The fixture writes a journal from the given
 * records, opens it in an engine, reads past its first line and starts the uninstall with a
 * recording wizard. The last test reaches the removal through a failing install instead.
 * Broadcasts and started processes are recorded outside the engine, so SetUp empties both records
 * before a test counts them.
 */
#include "installer/backupfile.h"
#include "installer/installjournal.h"
#include "installer/wininstallengine.h"

#include "drivertestsupport.h"

#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class UninstallDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    kwin32::hooks::clearBroadcasts();
    kwin32::hooks::clearProcesses();
  }
  // Runs the uninstall on a journal of these lines after its first, with its backup named on
  // line 2, as the copying page of an uninstall run does.
  int uninstall(const std::string& backup, const std::vector<std::string>& records) {
    return uninstallWith(engine, wizard, backup, records);
  }
  int uninstallWith(WinInstallEngine& target, RecordingWizard& ui, const std::string& backup,
                    const std::vector<std::string>& records) {
    // The journal opens with the description's path, the backup's path and a variable count of
    // zero, so the given records follow directly. Lines end in CR LF and fields are parted by
    // tabs.
    std::string text = "c:\\kelo\\uninstall.xml\r\n" + backup + "\r\nNUMVARS\t0\r\n";
    for (const std::string& record : records) text += record + "\r\n";
    InstallerScratch::writeFile(scratch.path("journal.log"), text);
    // A journal that cannot be opened gives -100, which no test expects, so it cannot pass for the
    // -1 of an uninstall with errors.
    if (target.open(scratch.path("journal.log").c_str(), 0, 1) != 0) return -100;
    // The uninstall carries on from the journal's current position. Without this read it would
    // meet the description's path where the backup's name belongs.
    std::string first;
    InstallJournal::readLine(target.getJournalFile(), &first);
    return target.uninstall(&ui, nullptr);
  }
  void makeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(scratch.drivePath(path)).parent_path());
    InstallerScratch::writeFile(scratch.drivePath(path), text);
  }

  DriverScratch scratch{"installer-uninstall"};
  WinInstallEngine engine;
  RecordingWizard wizard;
};

TEST_F(UninstallDriver, RemovesTheCreatedFileThenItsFoldersDeepestFirst) {
  makeFile("c/A/B/C/f.txt", "f");
  EXPECT_EQ(uninstall("c:\\none.bak", {"DIR\t2\tc:\\A\\B\\C\\", "FILE\tCREATE\tc:\\A\\B\\C\\f.txt"}), 0);
  EXPECT_EQ(wizard.listLines,
            (std::vector<std::string>{"Delete c:\\A\\B\\C\\f.txt", "Remove c:\\A\\B\\C", "Remove c:\\A\\B"}));
  EXPECT_TRUE(fs::is_directory(scratch.drivePath("c/A")));
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/A/B")));
  EXPECT_TRUE(contains(wizard.calls, "setStatusText The uninstall was successful."));
}

TEST_F(UninstallDriver, AUserFileOrAFileAlreadyGoneIsAnError) {
  struct Case {
    const char* extra;
    const char* failedLine;
  };
  // In the first case f.txt is deleted but user.txt keeps C from being empty, so removing the
  // folder fails. In the second the folders exist without f.txt, so the deletion itself fails.
  // Both end in -1.
  for (const Case& c : {Case{"c/A/B/C/user.txt", "FAILED to remove c:\\A\\B\\C"},
                        Case{nullptr, "FAILED to delete c:\\A\\B\\C\\f.txt"}}) {
    if (c.extra) {
      makeFile("c/A/B/C/f.txt", "f");
      makeFile(c.extra, "mine");
    } else {
      fs::create_directories(scratch.drivePath("c/A/B/C"));
    }
    // A new engine and wizard keep the first case's open journal and recorded lines out of the
    // second.
    WinInstallEngine fresh;
    RecordingWizard user;
    EXPECT_EQ(uninstallWith(fresh, user, "c:\\none.bak", {"DIR\t2\tc:\\A\\B\\C\\", "FILE\tCREATE\tc:\\A\\B\\C\\f.txt"}),
              -1);
    EXPECT_TRUE(contains(user.listLines, c.failedLine));
    EXPECT_TRUE(contains(user.calls, "setStatusText There were errors during the uninstall."));
    // Clears what the failed uninstall left, so that the second case really starts without f.txt.
    fs::remove_all(scratch.drivePath("c/A"));
  }
}

TEST_F(UninstallDriver, RestoresComeBeforeDeletionsAndTheKeptBackupGoes) {
  makeFile("c/kelo/old.txt", "old");
  makeFile("c/kelo/new.txt", "new");
  BackupFile backup;
  backup.openForWrite("c:\\kelo\\install.bak");
  InstallerScratch::writeFile(scratch.drivePath("c/kelo/old.txt"), "old");
  // The backup must take the file while it still holds "old", but it is given the checksum of
  // "installed", the text the file will hold when the uninstall starts. An empty result means that
  // the file was added.
  ASSERT_TRUE(backup.addFile("c:\\kelo\\old.txt", updateChecksum(9, "installed", 9)).isEmpty());
  backup.close();
  InstallerScratch::writeFile(scratch.drivePath("c/kelo/old.txt"), "installed");

  // The records name the created file first and the overwritten one second, yet the lines expected
  // below show the restore first.
  EXPECT_EQ(uninstall("c:\\kelo\\install.bak", {"FILE\tCREATE\tc:\\kelo\\new.txt", "FILE\tOVER\tc:\\kelo\\old.txt"}),
            0);
  EXPECT_EQ(wizard.listLines, (std::vector<std::string>{"Restore c:\\kelo\\old.txt", "Delete c:\\kelo\\new.txt"}));
  EXPECT_EQ(InstallerScratch::readFile(scratch.drivePath("c/kelo/old.txt")), "old");
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo/install.bak")));
}

TEST_F(UninstallDriver, AnyNumberOfEnvironmentRecordsBroadcastOnce) {
  EXPECT_EQ(uninstall("c:\\none.bak", {"ENV\tCREATE\tKELO_A", "ENV\tCREATE\tKELO_B", "ENV\tCREATE\tKELO_C"}), 0);
  // Three variables are removed, but the other programs are told of the change once, after one
  // status line.
  EXPECT_EQ(kwin32::hooks::broadcasts().size(), 1u);
  int updates = 0;
  for (const std::string& call : wizard.calls) updates += call == "setStatusText Updating environment";
  EXPECT_EQ(updates, 1);
}

TEST_F(UninstallDriver, TheImmediateUndoRunsPreUninstall) {
  // Queues the answer to the message box that the install shows.
  wizard.messageBoxAnswers = {1};
  int result = -100;
  ASSERT_EQ(scratch.run(engine, wizard,
                        driverDescription("<Welcome></Welcome>",
                                          "<FileSet Name=\"Main\"><FN Dest=\"[dir]\" Alias=\"gone\">a.txt</FN>"
                                          "</FileSet><PreUninstall><RunProgram>[dir]\\\\cleanup.exe</RunProgram>"
                                          "</PreUninstall>"),
                        {}, [&] { result = engine.install(&wizard); }),
            0);
  EXPECT_EQ(result, -1);
  // The program's path has [dir] replaced and its doubled backslash reduced to one. The folder is
  // gone as well, so the undo ran to its end after starting the program.
  const auto processes = kwin32::hooks::processes();
  ASSERT_EQ(processes.size(), 1u);
  EXPECT_NE(processes[0].commandLine.find("c:\\kelo\\cleanup.exe"), std::string::npos) << processes[0].commandLine;
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/kelo")));
}

}  // namespace
