// Ending a run that was stopped midway, from the recovery record it left: an installation is
// undone when it stopped before its commit, and put in place when it stopped after.
#include "installer/installengine.h"

#include "installer/installjournal.h"
#include "installer/installutils.h"
#include "installer/logsink.h"

#include <wincrt.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using JournalStream = std::unique_ptr<FILE, int (*)(FILE*)>;

// Whether the process that wrote the record still runs (also one of another user's, which
// cannot be inspected).
bool isRunning(const std::string& process) {
  const unsigned long identifier = std::strtoul(process.c_str(), nullptr, 10);
  if (identifier == 0) return false;
  HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(identifier));
  if (!query) return GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(query);
  return true;
}

// The journal at path after its first two lines (uninstall description and backup), or none.
JournalStream openJournalRecords(const std::string& path) {
  JournalStream file(_fsopen(path.c_str(), "r", _SH_DENYNO), std::fclose);
  std::string line;
  if (file && InstallJournal::readLine(file.get(), &line) && InstallJournal::readLine(file.get(), &line)) return file;
  return JournalStream(nullptr, std::fclose);
}

}  // namespace

int InstallEngine::recoverStoppedRun() {
  RecoveryRecord record;
  if (!readRecoveryRecord(&record) || record.state == "uninstalling") return 0;
  if (isRunning(record.process)) {
    if (runLog) logPrintf(*runLog, "Another installation of this product is running");
    return 0;
  }
  // The stopped run's variables name its paths; this run's own come back afterwards.
  const VariableStore ownVariables = variables;
  int result = 0;
  if (record.state == "committed") {
    if (runLog) logPrintf(*runLog, "Completing the installation stopped after it was committed");
    const std::string staged = record.logFile + stagingSuffix;
    JournalStream journal = openJournalRecords(pathExists(staged.c_str()) ? staged : record.logFile);
    if (journal) InstallJournal::readVariables(journal.get(), *this);
    result = completeInstallation(record, nullptr) == 0 ? 0 : -1;
  } else {
    if (runLog) logPrintf(*runLog, "Undoing the installation stopped before it was committed");
    result = undoUncommitted(record, nullptr);
  }
  variables = ownVariables;
  return result;
}

int InstallEngine::undoUncommitted(const RecoveryRecord& record, WizardUi* ui) {
  // Stopped or failed while staging, a file may stand beside its final name only; a copy there
  // that its temporary file still has is unfinished.
  for (const auto& [temporary, final] : {std::pair{&record.journal, &record.logFile}, {&record.backup, &record.backupFile}}) {
    const std::string staged = *final + stagingSuffix;
    if (final->empty() || !pathExists(staged.c_str())) continue;
    if (pathExists(temporary->c_str()))
      DeleteFileA(staged.c_str());
    else if (!MoveFileExA(staged.c_str(), temporary->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
      return -1;
  }
  JournalStream ownJournal = std::move(journalFile);
  journalFile = openJournalRecords(record.journal);
  int result = 0;
  // A journal without its head was stopped before the first change.
  if (journalFile) {
    undoingStoppedRun = true;
    result = uninstall(ui, record.backup.c_str());
    undoingStoppedRun = false;
  }
  journalFile = std::move(ownJournal);
  if (result != 0) return -1;
  DeleteFileA(record.journal.c_str());
  DeleteFileA(record.backup.c_str());
  return removeRecoveryRecord() ? 0 : -1;
}
