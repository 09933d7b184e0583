// The uninstall driver: restores what an installation overwrote, then undoes its records in
// journal order and removes the folders it made, newest first.
#include "installer/installengine.h"

#include "installer/backupfile.h"
#include "installer/createddirectory.h"
#include "installer/installjournal.h"
#include "installer/installutils.h"
#include "installer/stophook.h"
#include "installer/wizardui.h"

#include <windows.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const char* actionWord(JournalAction action) {
  switch (action) {
    case JournalAction::replace: return "REPLACE";
    case JournalAction::create: return "CREATE";
    case JournalAction::add: return "ADD";
  }
  return "NONE";
}

JournalPayload payloadOf(JournalAction action, const std::vector<std::string>& fields) {
  JournalPayload payload{actionWord(action)};
  payload.insert(payload.end(), fields.begin(), fields.end());
  return payload;
}

class UndoHandler : public JournalRecordHandler {
 public:
  UndoHandler(InstallEngine& engine, WizardUi* ui, LogSink& log, bool stoppedRun, std::vector<std::string> keptLast)
      : engine(engine), ui(ui), log(log), stoppedRun(stoppedRun), keptLast(std::move(keptLast)) {}

  void directoryRecord(int count, const std::string& directory) override { directories.emplace_back(directory, count); }
  void createdFileRecord(const std::string& path) override {
    for (const std::string& kept : keptLast) {
      if (kept.empty() || strcasecmp(path.c_str(), kept.c_str()) != 0) continue;
      keptLastCreated.push_back(kept);
      return;
    }
    deleteCreatedFile(path);
  }
  void deleteCreatedFile(const std::string& path) {
    if (ui) ui->pumpMessages(nullptr, nullptr, 0, 0);
    dropStagedCopy(path);
    const bool deleted = DeleteFileA(path.c_str());
    if (deleted) StopHook::passed("file");
    if (!deleted && stoppedRun && !pathExists(path.c_str())) {
      logPrintf(log, "File: %s (not there)", path.c_str());
      return;
    }
    logPrintf(log, deleted ? "File: %s (ok)" : "File: %s (failed)", path.c_str());
    if (!deleted) errorsOccurred = true;
    if (ui) ui->addListLine(nullptr, nullptr, ((deleted ? "Delete " : "FAILED to delete ") + path).c_str(), 0, 0);
  }
  void overwrittenFileRecord(const std::string& path) override { dropStagedCopy(path); }
  void environmentRecord(JournalAction action, const std::vector<std::string>& fields) override {
    engine.undoEnvironmentRecord(payloadOf(action, fields), ui);
    environmentChanged = true;
  }
  void iniRecord(JournalAction action, const std::vector<std::string>& fields) override {
    if (!engine.undoIniRecord(payloadOf(action, fields), ui)) errorsOccurred = true;
  }
  void shortcutRecord(const std::string& path) override {
    // The stopped run may have removed it already.
    if (stoppedRun && !pathExists(path.c_str())) return;
    if (!engine.undoShortcutRecord({"CREATE", path}, ui)) errorsOccurred = true;
  }

  InstallEngine& engine;
  WizardUi* ui;
  LogSink& log;
  // A run stopped while writing a file leaves its copy beside it, never renamed over it.
  const bool stoppedRun;
  // The uninstall description and the uninstall program, which a stopped uninstall needs to run
  // again from the Uninstall entry: those the installation made go after the journal, once
  // everything else is undone.
  const std::vector<std::string> keptLast;
  std::vector<std::string> keptLastCreated;
  std::vector<CreatedDirectory> directories;
  bool errorsOccurred = false;
  bool environmentChanged = false;

 private:
  void dropStagedCopy(const std::string& path) {
    if (stoppedRun) DeleteFileA((path + stagingSuffix).c_str());
  }
};

}  // namespace

int InstallEngine::uninstall(WizardUi* ui, const char* backupPath) {
  FileLogSink unattached;
  LogSink& log = runLog ? *runLog : unattached;
  std::string backupName;
  const bool fromJournal = backupPath == nullptr;
  if (backupPath) {
    backupName = backupPath;
  } else if (journalFile && InstallJournal::readLine(journalFile.get(), &backupName)) {
    while (!backupName.empty() && std::strchr(" \t\r\n", backupName.back())) backupName.pop_back();
    backupName = InstallJournal::unescapeField(backupName);
  }
  readSavedVariables();
  // The installation's own variables name where its journal was kept.
  char logName[512];
  if (getInstallLogFile(logName, sizeof(logName)) != 0) logName[0] = '\0';
  bool stoppedRun = undoingStoppedRun;
  if (fromJournal) {
    RecoveryRecord record;
    stoppedRun = readRecoveryRecord(&record) && record.state == "uninstalling";
    // Run again without the record, the uninstall would take what this run undid for errors:
    // nothing is changed. A product without a name keeps no record.
    char product[512];
    const bool named = getProductName(product, sizeof(product)) == 0 && product[0] != '\0';
    if (!stoppedRun && !writeRecoveryRecord({"uninstalling", logName, backupName, logName, backupName,
                                             std::to_string(GetCurrentProcessId())})) {
      logPrintf(log, "Could not record the uninstall in progress");
      if (named) {
        if (ui) ui->setStatusText("There were errors during the uninstall.");
        return -1;
      }
    }
  }
  runActions(ui, "PreUninstall");

  BackupFile backup;
  if (backup.openForRead(backupName.c_str()) == 0) backup.restoreFiles(&log, ui);
  // The backup holds the only copy of a file not put back: it must outlive this run.
  const bool restoreFailed = backup.hasError();
  backup.close();
  if (ui) ui->setStatusText("Uninstalling");

  char description[512], program[512];
  if (!fromJournal || getUninstallXmlFile(description, sizeof(description)) != 0) description[0] = '\0';
  if (!fromJournal || getUninstallCmd(program, sizeof(program)) != 0) program[0] = '\0';
  collapseSeparators(description);
  collapseSeparators(program);
  UndoHandler handler(*this, ui, log, stoppedRun, {description, program});
  handler.errorsOccurred = restoreFailed;
  if (journalFile) InstallJournal::readRecords(journalFile.get(), handler, &log);

  // The kept journal and backup live in the folders the installation made: once everything is
  // undone they go too, so those folders can be removed.
  if (fromJournal && !handler.errorsOccurred) {
    const char* kept[2] = {logName, backupName.c_str()};
    for (const char* name : kept) {
      if (*name == '\0' || !pathExists(name) || DeleteFileA(name)) continue;
      logPrintf(log, "File: %s (failed)", name);
      handler.errorsOccurred = true;
      if (ui) ui->addListLine(nullptr, nullptr, (std::string("FAILED to delete ") + name).c_str(), 0, 0);
    }
    // These go last: an uninstall stopped before deleting the journal runs again with them.
    for (const std::string& kept : handler.keptLastCreated) handler.deleteCreatedFile(kept);
    // Without its journal the uninstall cannot run again: nothing is left to resume.
    if (!handler.errorsOccurred) removeRecoveryRecord();
  }
  for (auto directory = handler.directories.rbegin(); directory != handler.directories.rend(); ++directory)
    if (directory->remove(log, ui, stoppedRun) != 0) handler.errorsOccurred = true;

  if (handler.environmentChanged) {
    if (ui) ui->setStatusText("Updating environment");
    broadcastEnvironmentChange();
  }
  if (ui)
    ui->setStatusText(handler.errorsOccurred ? "There were errors during the uninstall." : "The uninstall was successful.");
  return handler.errorsOccurred ? -1 : 0;
}
