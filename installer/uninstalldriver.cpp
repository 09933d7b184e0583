// The uninstall driver: restores what an installation overwrote, then undoes its records in
// journal order and removes the folders it made, newest first.
#include "installer/installengine.h"

#include "installer/backupfile.h"
#include "installer/createddirectory.h"
#include "installer/installjournal.h"
#include "installer/installutils.h"
#include "installer/wizardui.h"

#include <windows.h>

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
  UndoHandler(InstallEngine& engine, WizardUi* ui, LogSink& log) : engine(engine), ui(ui), log(log) {}

  void directoryRecord(int count, const std::string& directory) override { directories.emplace_back(directory, count); }
  void createdFileRecord(const std::string& path) override {
    if (ui) ui->pumpMessages(nullptr, nullptr, 0, 0);
    const bool deleted = DeleteFileA(path.c_str());
    logPrintf(log, deleted ? "File: %s (ok)" : "File: %s (failed)", path.c_str());
    if (!deleted) errorsOccurred = true;
    if (ui) ui->addListLine(nullptr, nullptr, ((deleted ? "Delete " : "FAILED to delete ") + path).c_str(), 0, 0);
  }
  void environmentRecord(JournalAction action, const std::vector<std::string>& fields) override {
    engine.undoEnvironmentRecord(payloadOf(action, fields), ui);
    environmentChanged = true;
  }
  void iniRecord(JournalAction action, const std::vector<std::string>& fields) override {
    engine.undoIniRecord(payloadOf(action, fields), ui);
  }
  void shortcutRecord(const std::string& path) override {
    engine.undoShortcutRecord({"CREATE", path}, ui);
  }

  InstallEngine& engine;
  WizardUi* ui;
  LogSink& log;
  std::vector<CreatedDirectory> directories;
  bool errorsOccurred = false;
  bool environmentChanged = false;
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
  runActions(ui, "PreUninstall");

  BackupFile backup;
  if (backup.openForRead(backupName.c_str()) == 0) backup.restoreFiles(&log, ui);
  backup.close();
  if (ui) ui->setStatusText("Uninstalling");

  UndoHandler handler(*this, ui, log);
  if (journalFile) InstallJournal::readRecords(journalFile.get(), handler, &log);

  // The kept journal and backup live in the folders the installation made: once everything is
  // undone they go too, so those folders can be removed.
  if (fromJournal && !handler.errorsOccurred) {
    char logName[512];
    const char* kept[2] = {logName, backupName.c_str()};
    if (getInstallLogFile(logName, sizeof(logName)) != 0) logName[0] = '\0';
    for (const char* name : kept) {
      if (*name == '\0' || !pathExists(name) || DeleteFileA(name)) continue;
      logPrintf(log, "File: %s (failed)", name);
      handler.errorsOccurred = true;
      if (ui) ui->addListLine(nullptr, nullptr, (std::string("FAILED to delete ") + name).c_str(), 0, 0);
    }
  }
  for (auto directory = handler.directories.rbegin(); directory != handler.directories.rend(); ++directory)
    if (directory->remove(log, ui) != 0) handler.errorsOccurred = true;

  if (handler.environmentChanged) {
    if (ui) ui->setStatusText("Updating environment");
    broadcastEnvironmentChange();
  }
  if (ui)
    ui->setStatusText(handler.errorsOccurred ? "There were errors during the uninstall." : "The uninstall was successful.");
  return handler.errorsOccurred ? -1 : 0;
}
