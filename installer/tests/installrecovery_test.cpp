// Runs stopped midway: a child process carries out an installation or uninstall and ends with
// _exit at a chosen point, as a killed installer would; the next run must end at a whole state.
#include "installer/wininstallengine.h"

#include "installer/installutils.h"

#include "drivertestsupport.h"

#include <windows.h>

#include "winhooks.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Differs from 0, which a child gives when its work runs to the end, and from -1, which runInChild
// gives for a child that did not exit. A test that sees 42 thus knows that the stop was reached.
constexpr int stoppedStatus = 42;
constexpr const char* uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelo";
constexpr const char* recoveryKey = "Software\\Tanzo Group\\Installer\\Recovery\\Kelo";
constexpr const char* environmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

enum class Stop { afterSecondFile, afterEnvironmentChange, beforeCommit, afterCommit, afterEnvironmentUndo };

// Ends its process at the stop, right after (or, for the commit, right before) the step.
class StoppingEngine : public WinInstallEngine {
 public:
  explicit StoppingEngine(Stop stop) : stop(stop) {}

  // The base call comes first, so the engine has finished with the second file when the process
  // ends. The counter moves only for afterSecondFile, because the comparison on its left fails for
  // the other stops.
  void fileInstalled(const char* path, const FileEntry& entry) override {
    WinInstallEngine::fileInstalled(path, entry);
    if (stop == Stop::afterSecondFile && ++files == 2) _exit(stoppedStatus);
  }
  // Ends after the first variable handled, whether or not the base could make the change, so an
  // environment stop needs a description with an Environment section.
  bool applyEnvironmentVariable(const char* name, const char* value, int kind, const JournalRecorder& record,
                                WizardUi* wizard, bool isPath) override {
    const bool made = WinInstallEngine::applyEnvironmentVariable(name, value, kind, record, wizard, isPath);
    if (stop == Stop::afterEnvironmentChange) _exit(stoppedStatus);
    return made;
  }
  // Records with another state, such as "installing", pass straight to the base. With beforeCommit
  // the process ends before the base is called, so the stored record still says what an earlier
  // step wrote; with afterCommit the "committed" record has already been handed to the registry.
  bool writeRecoveryRecord(const RecoveryRecord& record) override {
    const bool committing = record.state == "committed";
    if (committing && stop == Stop::beforeCommit) _exit(stoppedStatus);
    const bool written = WinInstallEngine::writeRecoveryRecord(record);
    if (committing && stop == Stop::afterCommit) _exit(stoppedStatus);
    return written;
  }
  // Ends after the first environment record is undone, which leaves the rest of the journal's work
  // for another run.
  bool undoEnvironmentRecord(const JournalPayload& payload, WizardUi* wizard) override {
    const bool undone = WinInstallEngine::undoEnvironmentRecord(payload, wizard);
    if (stop == Stop::afterEnvironmentUndo) _exit(stoppedStatus);
    return undone;
  }

 private:
  Stop stop;
  int files = 0;
};

// Runs work in a child process, a separate run of the installer: its exit status, -1 when it
// did not exit.
int runInChild(const std::function<void()>& work) {
  // Text still in the stdio buffers would be copied into the child and could come out twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    work();
    // _exit runs no destructors or exit handlers, so the child neither goes on with the test run
    // nor tears down the fixture that the parent still uses. Only the exit status comes back: an
    // expectation that fails in the child does not fail the parent's test.
    _exit(0);
  }
  int status = 0;
  // A failed fork skips the wait, and a child ended by a signal has no exit status to read; both
  // give -1. Files and registry values the child changed are what the parent looks at afterwards,
  // so the tests rely on both outlasting the child.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A key that cannot be opened counts as missing, whatever the reason.
bool keyExists(const char* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

std::string registryText(const char* key, const char* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return "<none>";
  std::string text(8192, '\0');
  DWORD size = static_cast<DWORD>(text.size());
  DWORD type = 0;
  const LSTATUS status = RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size);
  RegCloseKey(opened);
  return status == ERROR_SUCCESS ? std::to_string(type) + ":" + text.c_str() : "<none>";
}

// Everything an installation changes, and whether a run left its record.
struct MachineState {
  std::map<std::string, std::string> tree;
  std::string path;
  std::string uninstallString;
  bool recoveryRecord;
  // Compares all four members, so a leftover file, a changed PATH type or a remaining record is
  // enough to make two states differ.
  bool operator==(const MachineState&) const = default;
};

// GoogleTest calls this when a comparison fails. Contents are cut to 40 characters for reading
// only; the comparison itself uses them whole.
void PrintTo(const MachineState& state, std::ostream* out) {
  for (const auto& [name, contents] : state.tree) *out << "\n  " << name << ": " << contents.substr(0, 40);
  *out << "\n  PATH " << state.path << "\n  uninstall " << state.uninstallString << "\n  record "
       << state.recoveryRecord;
}

// Most tests take state() first, disturb the machine, and compare with that first state at the
// end. The engines and wizards are made anew for each run, so nothing passes from one run to the
// next except through files and the registry.
class Recovery : public ::testing::Test {
 protected:
  // The machine starts with its own version of what the description changes: config.txt is
  // replaced, Root in kelo.ini is rewritten and PATH is extended. Undoing must therefore bring
  // back old contents and not merely delete new ones.
  void SetUp() override {
    fs::create_directories(scratch.drivePath("c/shared"));
    InstallerScratch::writeFile(scratch.drivePath("c/shared/config.txt"), "old config");
    InstallerScratch::writeFile(scratch.drivePath("c/shared/kelo.ini"), "[Paths]\r\nRoot=c:\\old\r\n");
    kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, environmentKey, "PATH", "%SystemRoot%;c:\\tools",
                                    REG_EXPAND_SZ);
  }

  // The values follow the declaration order of MachineState; two of them are strings from the
  // registry, which the compiler would let change places unnoticed.
  MachineState state() const {
    return {scratch.tree(), registryText(environmentKey, "PATH"), registryText(uninstallKey, "UninstallString"),
            keyExists(recoveryKey)};
  }

  // A run of the installer from its package; work runs inside the wizard.
  int run(WinInstallEngine& engine, RecordingWizard& wizard, const std::function<void()>& work) {
    return scratch.run(engine, wizard, description, entries, work);
  }
  // Two results are kept apart: that of the whole run, expected to be 0, and that of
  // engine.install, which is returned. The -100 shows through if the wizard never ran the work.
  int install(WinInstallEngine& engine, RecordingWizard& wizard) {
    int result = -100;
    EXPECT_EQ(run(engine, wizard, [&] { result = engine.install(&wizard); }), 0);
    return result;
  }
  // The engine lives in the child, so its memory is lost at the stop as in a killed run. An
  // installation that gets past the stop returns 0 here and not stoppedStatus.
  int installStoppedAt(Stop stop) {
    return runInChild([&] {
      StoppingEngine engine(stop);
      RecordingWizard wizard;
      install(engine, wizard);
    });
  }
  // The next run of the installer, up to its first page.
  void runAgain() {
    WinInstallEngine engine;
    RecordingWizard wizard;
    EXPECT_EQ(run(engine, wizard, [] {}), 0);
  }
  int uninstall(WinInstallEngine& engine, RecordingWizard& wizard, const std::string& folder = "kelo") {
    return scratch.uninstallFromJournal(engine, wizard, scratch.drivePath("c/" + folder + "/install.log"));
  }

  DriverScratch scratch{"installer-recovery"};
  // Must be declared before entries, which copies it as the content of uninstall.xml. In both the
  // file set and the entries config.txt comes second, the position that afterSecondFile counts to.
  const std::string description = driverDescription(
      "<Welcome></Welcome>",
      "<FileSet Name=\"Main\"><FN Dest=\"[dir]\">uninstall.xml</FN><FN Dest=\"c:\\shared\">config.txt</FN>"
      "<FN Dest=\"[dir]\\bin\">kelo.exe</FN><FN Dest=\"[dir]\\data\">a.txt</FN></FileSet>"
      "<Environment><Append VarName=\"PATH\">[dir]\\bin</Append></Environment>"
      "<IniFiles><Add FileName=\"c:\\shared\\kelo.ini\" Section=\"Paths\" Key=\"Root\">[dir]</Add></IniFiles>");
  const std::vector<std::pair<std::string, std::string>> entries{{"uninstall.xml", description},
                                                                 {"config.txt", "new config"},
                                                                 {"kelo.exe", "binary"},
                                                                 {"a.txt", "a"}};
};

// The rounds share one machine, so each also depends on the round before having been undone
// completely.
TEST_F(Recovery, AnInstallationStoppedBeforeItsCommitIsUndoneByTheNextRun) {
  const MachineState before = state();
  for (Stop stop : {Stop::afterSecondFile, Stop::afterEnvironmentChange, Stop::beforeCommit}) {
    SCOPED_TRACE(static_cast<int>(stop));
    ASSERT_EQ(installStoppedAt(stop), stoppedStatus);
    const MachineState stopped = state();
    EXPECT_TRUE(stopped.recoveryRecord);
    EXPECT_NE(stopped.tree, before.tree);
    // Files come before the environment: after the second file PATH must be unchanged, so both
    // sides are false, while at the two later stops it must differ, so both are true.
    EXPECT_EQ(stopped.path != before.path, stop != Stop::afterSecondFile);

    runAgain();
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(scratch.tempFiles().empty());
  }
}

// A clean installation first gives the state to compare with, and is then uninstalled. The stopped
// one must reach that same state after the next run, and its journal must still serve for an
// uninstall.
TEST_F(Recovery, AnInstallationStoppedAfterItsCommitIsCompletedByTheNextRun) {
  const MachineState before = state();
  WinInstallEngine clean;
  RecordingWizard cleanWizard;
  ASSERT_EQ(install(clean, cleanWizard), 0);
  const MachineState installed = state();
  EXPECT_NE(installed.uninstallString, "<none>");
  WinInstallEngine cleanUninstaller;
  RecordingWizard cleanUninstallWizard;
  ASSERT_EQ(uninstall(cleanUninstaller, cleanUninstallWizard), 0);
  kwin32::hooks::deleteRegistryKey(HKEY_LOCAL_MACHINE, uninstallKey);
  ASSERT_EQ(state(), before);

  ASSERT_EQ(installStoppedAt(Stop::afterCommit), stoppedStatus);
  // The commit is recorded at this point, but the journal still has its .kelonew name and the
  // Uninstall entry is not written. Both are left to the next run.
  EXPECT_TRUE(fs::exists(scratch.drivePath("c/kelo/install.log.kelonew")));
  EXPECT_EQ(registryText(uninstallKey, "UninstallString"), "<none>");
  runAgain();
  EXPECT_EQ(state(), installed);
  EXPECT_TRUE(scratch.tempFiles().empty());

  WinInstallEngine uninstaller;
  RecordingWizard uninstallWizard;
  ASSERT_EQ(uninstall(uninstaller, uninstallWizard), 0);
  kwin32::hooks::deleteRegistryKey(HKEY_LOCAL_MACHINE, uninstallKey);
  EXPECT_EQ(state(), before);
}

// The second uninstall meets work already done: a.txt is gone and PATH has its old value. It must
// pass over these without an error, leave PATH alone and finish the rest.
TEST_F(Recovery, AnUninstallStoppedMidwayRunsAgainToThePriorState) {
  const MachineState before = state();
  WinInstallEngine engine;
  RecordingWizard wizard;
  // Installed elsewhere than the description's default folder, which the uninstall starts from.
  int result = -100;
  ASSERT_EQ(run(engine, wizard,
                [&] {
                  engine.setVariable("dir", "c:\\elsewhere");
                  result = engine.install(&wizard);
                }),
            0);
  ASSERT_EQ(result, 0);
  kwin32::hooks::deleteRegistryKey(HKEY_LOCAL_MACHINE, uninstallKey);

  ASSERT_EQ(runInChild([&] {
              StoppingEngine stopping(Stop::afterEnvironmentUndo);
              RecordingWizard stoppingWizard;
              uninstall(stopping, stoppingWizard, "elsewhere");
            }),
            stoppedStatus);
  EXPECT_FALSE(fs::exists(scratch.drivePath("c/elsewhere/data/a.txt")));
  EXPECT_EQ(registryText(environmentKey, "PATH"), before.path);
  // The journal has to outlast the stop, because the second uninstall reads it to learn what to
  // undo.
  EXPECT_TRUE(fs::exists(scratch.drivePath("c/elsewhere/install.log")));

  WinInstallEngine again;
  RecordingWizard againWizard;
  EXPECT_EQ(uninstall(again, againWizard, "elsewhere"), 0);
  EXPECT_TRUE(contains(againWizard.calls, "setStatusText The uninstall was successful."));
  EXPECT_EQ(state(), before);
}

// The registry fills once the installation is recorded in progress: no later record and no
// Uninstall entry can be written.
class FillingRegistryEngine : public WinInstallEngine {
 public:
  // For a state other than "installing" the && stops before the base call, so nothing is written
  // and the answer is false. The "installing" record then stays, since removal is refused as well.
  bool writeRecoveryRecord(const RecoveryRecord& record) override {
    return record.state == "installing" && WinInstallEngine::writeRecoveryRecord(record);
  }
  bool removeRecoveryRecord() override { return false; }
  bool writeUninstallEntry() override { return false; }
};

TEST_F(Recovery, AnInstallationWhoseCommitCannotBeRecordedIsUndoneByItsRunOrTheNext) {
  const MachineState before = state();
  // The run has its own process so that it has ended before runAgain: a record that names a live
  // process is left alone, as the next test shows. The child turns the expected -1 from install
  // into status 0, the only way to report it.
  ASSERT_EQ(runInChild([&] {
              FillingRegistryEngine engine;
              RecordingWizard wizard;
              _exit(install(engine, wizard) == -1 ? 0 : 1);
            }),
            0);
  runAgain();
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(scratch.tempFiles().empty());
}

// The last field of the record is the id of the test's own process, which is alive, so the record
// counts as that of a run still going. The next run must touch neither it nor the journal it
// names.
TEST_F(Recovery, TheRecordOfARunStillGoingIsLeftAlone) {
  InstallerScratch::writeFile(scratch.path("tmp/journal.tmp"), "c:\\kelo\\uninstall.xml\r\nc:\\kelo\\install.bak\r\n");
  const std::string journal = scratch.path("tmp/journal.tmp");
  WinInstallEngine engine;
  RecordingWizard wizard;
  ASSERT_EQ(run(engine, wizard, [&] {
              ASSERT_TRUE(engine.writeRecoveryRecord({"installing", journal, journal + ".bak", "c:\\kelo\\install.log",
                                                      "c:\\kelo\\install.bak", std::to_string(getpid())}));
            }),
            0);
  runAgain();
  EXPECT_TRUE(state().recoveryRecord);
  EXPECT_TRUE(fs::exists(journal));
  kwin32::hooks::deleteRegistryKey(HKEY_LOCAL_MACHINE, recoveryKey);
}

// Gives the temporary journal the name given.
class FullJournalEngine : public WinInstallEngine {
 public:
  explicit FullJournalEngine(std::string journal) : journal(std::move(journal)) {}
  int makeTempFileName(char* buffer, int size) override {
    // Only the first name asked for is replaced; later ones come from the base. A path that does
    // not fit the buffer gives -1, any other 0.
    if (++calls == 1) return formatBounded(buffer, size, "%s", journal.c_str()) < 0 ? -1 : 0;
    return WinInstallEngine::makeTempFileName(buffer, size);
  }

 private:
  std::string journal;
  int calls = 0;
};

// The first journal has no folder, so it cannot be opened. The second leads to /dev/full, which
// opens but refuses each write for want of space. Both must end the installation with -1 before
// the environment step.
TEST_F(Recovery, AJournalThatCannotBeOpenedOrTakesNoLineEndsTheRunBeforeAnyChange) {
  const MachineState before = state();
  fs::create_directories(scratch.drivePath("c/full"));
  fs::create_symlink("/dev/full", scratch.drivePath("c/full/journal.tmp"));
  for (const char* journal : {"c:\\missing\\journal.tmp", "c:\\full\\journal.tmp"}) {
    FullJournalEngine engine(journal);
    RecordingWizard wizard;
    EXPECT_EQ(install(engine, wizard), -1) << journal;
    EXPECT_EQ(indexOf(wizard.calls, "setStatusText Updating environment variables"), -1);
  }
  // Removes the link itself, not the device it points to, so that the tree can equal before again.
  fs::remove_all(scratch.drivePath("c/full"));
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(scratch.tempFiles().empty());
}

TEST_F(Recovery, ChangesStopWhereTheJournalFillsAndTheKeptPartUninstalls) {
  std::string files;
  std::vector<std::pair<std::string, std::string>> many;
  // The long names fill the journal quickly. A line takes 25 characters of prefix, 156 or 157 of
  // name and 2 of line end, so thirty lines need 10 * 183 + 20 * 184 = 5510 bytes, more than the
  // 4096 allowed.
  for (int i = 0; i < 30; ++i) {
    const std::string name = "f" + std::to_string(i) + std::string(150, 'x') + ".txt";
    files += "<FN Dest=\"[dir]\\data\">" + name + "</FN>";
    many.emplace_back(name, "x");
  }
  const std::string text = driverDescription(
      "<Welcome></Welcome>", "<FileSet Name=\"Main\">" + files +
                                 "<FN Dest=\"[dir]\">uninstall.xml</FN></FileSet><Environment><Append VarName=\"PATH\">[dir]\\bin</Append></Environment>");
  many.emplace_back("uninstall.xml", driverDescription("<Welcome></Welcome>", ""));
  const MachineState before = state();
  // Past 4 KB no file grows: the journal runs out before the last files, the registry does not.
  ASSERT_EQ(runInChild([&] {
              WinInstallEngine engine;
              RecordingWizard wizard;
              wizard.messageBoxAnswers = {0};
              int result = -100;
              scratch.run(engine, wizard, text, many, [&] {
                // Without this the signal would kill the process at the first write past the
                // limit; ignored, it lets the write fail with an error that the engine can handle.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{4096, 4096};
                // Set inside the work, so the run's preparations before it are not limited. The
                // hard limit is lowered too, and an ordinary process cannot raise it again, which
                // is one reason for the child.
                setrlimit(RLIMIT_FSIZE, &limit);
                result = engine.install(&wizard);
              });
              _exit(result == 0 && contains(wizard.calls, "setStatusText There were errors during the installation.")
                        ? 0
                        : 1);
            }),
            0);

  // The last line, cut where the file stopped growing, names no file.
  const std::string journal = InstallerScratch::readFile(scratch.drivePath("c/kelo/install.log"));
  const std::string prefix = "FILE\tCREATE\tc:\\kelo\\data\\";
  std::set<std::string> recorded, written;
  // Only lines closed by CR LF are taken, so the cut last line is never read. The name is what
  // follows the 25-character prefix: a line of 181 characters gives the 156 of the first file's
  // name.
  for (size_t at = 0, end; (end = journal.find("\r\n", at)) != std::string::npos; at = end + 2)
    if (journal.compare(at, prefix.size(), prefix) == 0)
      recorded.insert(journal.substr(at + prefix.size(), end - at - prefix.size()));
  for (const auto& item : fs::directory_iterator(scratch.drivePath("c/kelo/data")))
    written.insert(item.path().filename().string());
  // Holds in both directions: a file whose line did not reach the journal must not stay on the
  // disk, or no uninstall would find it.
  EXPECT_EQ(written, recorded);
  // The two bounds show that the limit struck in the middle of the file set, not before it or
  // after it.
  EXPECT_GT(written.size(), 2u);
  EXPECT_LT(written.size(), 30u);
  EXPECT_EQ(registryText(environmentKey, "PATH"), before.path);

  WinInstallEngine uninstaller;
  RecordingWizard uninstallWizard;
  EXPECT_EQ(uninstall(uninstaller, uninstallWizard), 0);
  kwin32::hooks::deleteRegistryKey(HKEY_LOCAL_MACHINE, uninstallKey);
  EXPECT_EQ(state(), before);
}

}  // namespace
