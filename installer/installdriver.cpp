// The install driver: copies the selected files out of the package, backs up what it overwrites,
// records every change in the journal before making it, applies the actions and either undoes
// everything or puts the journal and backup in place.
#include "installer/installengine.h"

#include "installer/backupfile.h"
#include "installer/installjournal.h"
#include "installer/installutils.h"
#include "installer/stophook.h"
#include "installer/wizardui.h"

#include "foundation/win32filestream.h"

#include <sys/stat.h>
#include <windows.h>
#include <winpath.h>

#include <cstring>
#include <string>

namespace {

// Fixed limits of the journal's readers and of the platform's path buffers.
constexpr size_t pathLimit = 511;
constexpr size_t directoryLimit = 255;
constexpr size_t expandLimit = 512;
constexpr size_t textLimit = 511;

std::string cut(std::string text) {
  if (text.size() > textLimit) text.resize(textLimit);
  return text;
}

bool targetExists(const char* path) {
  Win32FileStream file;
  return file.openFile(path, GENERIC_READ, FILE_SHARE_READ, 0) == 0;
}

// Writes the bytes beside the target and renames them over it, so the target holds either its
// old contents or all of the new ones.
bool writeTarget(const std::string& path, const char* data, size_t length, bool executable) {
  const std::string temporary = path + stagingSuffix;
  Win32FileStream file;
  bool written = file.openFile(temporary.c_str(), GENERIC_WRITE, 0, 3) == 0;
  for (size_t at = 0; written && at < length;) {
    const int piece = static_cast<int>(std::min<size_t>(length - at, 1 << 20));
    int done = 0;
    written = file.write(data + at, piece, &done) == 0 && done == piece;
    at += static_cast<size_t>(piece);
  }
  if (file.isOpen()) written = file.close() == 0 && written;
  // The copy keeps the permissions of the file it replaces, as a write in place would: a private
  // file stays private, and the uninstall, which restores over it, gives them back.
  written = written && keepPermissions(path.c_str(), temporary.c_str());
  if (written && executable) {
    // Runnable by whoever may read it: the user's umask (077 for a private install) still holds.
    const std::string made = kwin32::mapPath(temporary.c_str());
    struct stat info;
    written = stat(made.c_str(), &info) == 0 &&
              chmod(made.c_str(), (info.st_mode & 07777) | (info.st_mode & 0444) >> 2) == 0;
  }
  if (written && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    StopHook::passed("file");
    return true;
  }
  DeleteFileA(temporary.c_str());
  return false;
}

// Replaces the file named target with source, on this file system or across: true when in place.
bool moveInPlace(const char* source, const char* target) {
  if (!MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return false;
  StopHook::passed("commit");
  return true;
}

}  // namespace

int InstallEngine::install(WizardUi* ui) {
  char product[512];
  if (isPreviousVersionInstalled()) {
    getProductName(product, sizeof(product));
    char question[512];
    formatBounded(question, sizeof(question),
                  "A previous version of %s is already installed. This version must be\nuninstalled before the "
                  "installation can continue.\n\nPress Ok to uninstall the previous version or Cancel to abort "
                  "the installation.",
                  product);
    if (!ui->messageBox(question, 0)) {
      cancelled = 1;
      return -1;
    }
    if (!runPreviousUninstaller() || isPreviousVersionInstalled()) {
      if (!ui->messageBox("The previous version was not uninstalled properly.\nPress Ok to continue this "
                          "installation or Cancel to abort.",
                          0)) {
        cancelled = 1;
        return -1;
      }
    }
  }

  // The temporary folder ($TMPDIR) may be missing or unwritable: the user must learn why nothing
  // was installed.
  auto noTemporaryFile = [&](const char* what) {
    const std::string line = std::string("FAILED to create the ") + what + " in the temporary folder";
    ui->addListLine(nullptr, nullptr, line.c_str(), 0, 0);
    return -1;
  };
  char temporaryJournal[512];
  if (makeTempFileName(temporaryJournal, sizeof(temporaryJournal)) != 0) return noTemporaryFile("install journal");
  journalWriter.flags = 0;
  // Without its journal an installation could never be undone: nothing is changed.
  if (journalWriter.openFile(temporaryJournal, 0) != 0) {
    if (runLog) logPrintf(*runLog, "Could not open the install journal %s", temporaryJournal);
    DeleteFileA(temporaryJournal);
    return -1;
  }
  char temporaryBackup[512];
  if (makeTempFileName(temporaryBackup, sizeof(temporaryBackup)) != 0) {
    journalWriter.close();
    DeleteFileA(temporaryJournal);
    return noTemporaryFile("install backup");
  }
  char uninstallXml[512], logName[512], backupName[512];
  getUninstallXmlFile(uninstallXml, sizeof(uninstallXml));
  if (getInstallLogFile(logName, sizeof(logName)) != 0) logName[0] = '\0';
  getInstallBackupFile(backupName, sizeof(backupName));
  RecoveryRecord record{"installing", temporaryJournal, temporaryBackup, logName, backupName,
                        std::to_string(GetCurrentProcessId())};
  BackupFile backup;
  // Before the first change the run can still end cleanly, leaving nothing behind.
  auto abandon = [&](const char* reason) {
    if (runLog) logPrintf(*runLog, "%s", reason);
    journalWriter.close();
    backup.close();
    DeleteFileA(temporaryJournal);
    DeleteFileA(temporaryBackup);
    removeRecoveryRecord();
    return -1;
  };
  if (!writeRecoveryRecord(record)) return abandon("Could not record the installation in progress");
  backup.openForWrite(temporaryBackup);
  if (!InstallJournal::writeFields(journalWriter, {uninstallXml}) || !InstallJournal::writeFields(journalWriter, {backupName}) ||
      writeVariables(journalWriter) != 0)
    return abandon("Could not write the install journal");

  bool errorsOccurred = false;
  auto fail = [&](const std::string& text) {
    errorsOccurred = true;
    if (runLog) logPrintf(*runLog, "%s", text.c_str());
  };
  const int count = fileEntries.count();
  for (int i = 0; i < count; ++i) {
    const FileEntry& entry = fileEntries[i];
    if (entry.dest[0] == '\0' || checkCondition(entry.condition) == 0) continue;
    if (fileSets.contains(entry.fileSet) && checkCondition(fileSets[entry.fileSet].condition) == 0) continue;
    const char* entryName = entry.entryName;
    const char* fileName = entry.fileName;
    auto listEntryLine = [&](const std::string& text) {
      return ui->addListLine(entryName, fileName, cut(text).c_str(), i, count);
    };
    auto showProgress = [&] { ui->setOverallProgress(static_cast<int>(static_cast<double>(i) / count * 100.0)); };

    // A cut or partly expanded destination names another folder: the entry is skipped.
    std::string directory;
    if (expandVariables(entry.dest, &directory) != 0 || directory.size() + 1 > directoryLimit) {
      fail(std::string("Could not expand the destination ") + entry.dest);
      if (listEntryLine(std::string("FAILED to expand ") + entry.dest)) break;
      continue;
    }
    directory += '\\';
    collapseSeparators(directory.data());
    directory.resize(std::strlen(directory.c_str()));
    std::string target = directory + '\\' + fileName;
    collapseSeparators(target.data());
    target.resize(std::strlen(target.c_str()));
    if (target.size() > pathLimit) {
      fail("Target path too long: " + target);
      if (listEntryLine("FAILED to install " + target)) break;
      continue;
    }

    if (createRecordedDirectories(journalWriter, directory) != 0) fail("Could not create " + directory);
    ui->setStatusText(cut(target).c_str());

    size_t length = 0;
    std::unique_ptr<char[]> data;
    if (package.readEntryByName(entryName, &length, &data) != 0) {
      fail(std::string("Could not extract ") + entryName);
      data.reset();
      length = 0;
    }
    std::string expanded;
    bool expandFailed = false;
    if (data && entry.expandVarsInFile && entry.uncompressedSize < expandLimit) {
      const std::string stored(data.get(), std::min<size_t>(length, entry.uncompressedSize));
      expandFailed = expandVariables(stored.c_str(), &expanded) != 0;
    }
    const bool expand = data && entry.expandVarsInFile && entry.uncompressedSize < expandLimit && !expandFailed;
    const char* bytes = expand ? expanded.data() : data.get();
    const size_t written = expand ? expanded.size() : length;
    const bool existed = targetExists(target.c_str());
    if (expandFailed) {
      fail("Unknown variable in " + target);
      if (listEntryLine(std::string("FAILED to ") + (existed ? "Overwrite " : "Create ") + target)) break;
      continue;
    }

    if (existed) {
      const uint32_t sum = updateChecksum(static_cast<uint32_t>(written), bytes, written);
      ui->pumpMessages(nullptr, nullptr, 0, 0);
      const ErrorChain error = backup.addFile(target.c_str(), sum);
      if (!error.isEmpty()) {
        char reason[512];
        error.getText(reason, sizeof(reason));
        char line[512];
        formatBounded(line, sizeof(line), "FAILED to back up %s: %s", target.c_str(), reason);
        fail(line);
        // Without its old contents saved the file stays as it is.
        if (listEntryLine(line)) break;
        showProgress();
        continue;
      }
      if (listEntryLine("Back up " + target)) break;
    }
    // A change the journal does not know of could never be undone: the file stays untouched.
    if (!InstallJournal::writeFields(journalWriter, {"FILE", existed ? "OVER" : "CREATE", target})) {
      fail("Could not record " + target + " in the install journal");
      showProgress();
      if (listEntryLine(std::string("FAILED to ") + (existed ? "Overwrite " : "Create ") + target)) break;
      continue;
    }
    if (ui->pumpMessages(entryName, fileName, i, count)) break;

    const bool copied = writeTarget(target, bytes, written, entry.executable != 0);
    if (!copied) fail("Could not write " + target);
    if (!errorsOccurred) fileInstalled(target.c_str(), entry);
    showProgress();
    if (listEntryLine(std::string(copied ? "" : "FAILED to ") + (existed ? "Overwrite " : "Create ") + target)) break;
  }

  ui->setStatusText("Updating environment variables");
  if (applyEnvironment(journalWriter, ui) != 0) errorsOccurred = true;
  ui->setStatusText("Updating .ini files");
  if (applyIniFiles(journalWriter, ui) != 0) errorsOccurred = true;
  ui->setStatusText("Creating shortcuts");
  if (createShortcuts(journalWriter, ui) != 0) errorsOccurred = true;

  ui->setOverallProgress(100);
  ui->setStatusText(errorsOccurred ? "There were errors during the installation." : "The installation was successful.");
  journalWriter.close();
  backup.close();

  if (errorsOccurred && ui->messageBox("An error occurred during the installation.\nDo you want to undo changes made "
                                       "to your system?\n",
                                       2)) {
    undoUncommitted(record, ui);
    return -1;
  }

  // The journal and backup go beside their final names first (a copy when they are on another
  // file system); once the record says so, the rest can be finished by a later run. Without
  // them the installation could not be uninstalled whole: it is undone instead.
  int result = 0;
  for (const auto& [temporary, final] : {std::pair{temporaryJournal, logName}, std::pair{temporaryBackup, backupName}}) {
    if (*final != '\0' && moveInPlace(temporary, (std::string(final) + stagingSuffix).c_str())) continue;
    const std::string text = std::string("move ") + temporary + " to " + final;
    if (runLog) logPrintf(*runLog, "Could not %s", text.c_str());
    listLine(ui, cut("FAILED to " + text));
    if (*final != '\0') {
      undoUncommitted(record, ui);
      return -1;
    }
    result = 1;
  }
  record.state = "committed";
  // A record still saying "installing" would have the next run undo what this one completed.
  if (!writeRecoveryRecord(record)) {
    if (runLog) logPrintf(*runLog, "Could not record the installation as committed");
    undoUncommitted(record, ui);
    return -1;
  }
  if (completeInstallation(record, ui) != 0) result = 1;
  return result;
}

int InstallEngine::completeInstallation(const RecoveryRecord& record, WizardUi* ui) {
  int result = 0;
  auto failed = [&](const std::string& text) {
    if (runLog) logPrintf(*runLog, "Could not %s", text.c_str());
    listLine(ui, cut("FAILED to " + text));
    result = 1;
  };
  for (const std::string* final : {&record.logFile, &record.backupFile}) {
    const std::string staged = *final + stagingSuffix;
    if (final->empty() || !pathExists(staged.c_str())) continue;
    if (MoveFileExA(staged.c_str(), final->c_str(), MOVEFILE_REPLACE_EXISTING))
      StopHook::passed("commit");
    else
      failed("move " + staged + " to " + *final);
  }
  if (!writeUninstallEntry()) failed("register the uninstaller");
  if (result == 0 && !removeRecoveryRecord()) failed("remove the record of the installation in progress");
  return result;
}
