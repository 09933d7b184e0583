// The engine's operations on the Win32 platform: the previous installation and its uninstaller,
// the entry in the list of installed programs, running programs, starts and opens, the
// configuration-file path, temporary files, and the environment, .ini and shortcut actions
// (wininstallactions.cpp).
#pragma once

#include "installer/installengine.h"

#include <string>
#include <vector>

class WinInstallEngine : public InstallEngine {
 public:
  // What the command line gives the engine.
  struct Settings {
    // The configuration file named by configFile; empty when none.
    std::string configFile;
    // False for the console wizard: a previous uninstaller then runs without a window too.
    bool gui = true;
    // How long a previous uninstaller has to signal its start, and then its end.
    unsigned startWaitMilliseconds = 2000;
    unsigned endWaitMilliseconds = 120000;
  };

  WinInstallEngine();
  explicit WinInstallEngine(Settings settings);

  // An empty file, readable by its owner only, that this call created, "klinstall" and an
  // unpredictable part in the temporary folder: 0, or -1 when none could be made within size - 1
  // characters.
  int makeTempFileName(char* buffer, int size) override;

  // The product's Uninstall entry exists.
  bool isPreviousVersionInstalled() override;
  // Deletes the subkey name of the Uninstall key: whether it was deleted. An empty name or one
  // holding a backslash names no single entry and deletes nothing.
  static bool deleteUninstallEntry(const char* name);
  // Whether name names one subkey of the Uninstall key: not empty, no backslash.
  static bool isUninstallEntryName(const char* name);
  // Starts the entry's UninstallString (" -gui=0" added without a window) and waits for it
  // to signal "KeloUninstallerStart", then "KeloUninstallerEnd": whether it started. A missing
  // entry, or a command over 511 characters with what is added, answers false.
  bool runPreviousUninstaller() override;
  // Writes the five values of the product's Uninstall entry: false when any part fails, for a
  // product name that is empty or holds a backslash, or for a command over 511 characters.
  bool writeUninstallEntry() override;
  // A running process's program has this file name, letter case ignored.
  bool isProcessRunning(const char* programName) override;
  // The record lives in the key Software\Tanzo Group\Installer\Recovery\<product> of the local
  // machine as one value, its fields escaped as the journal's and joined by TABs: one write
  // changes it whole, so a stop leaves the old record or the new one.
  bool writeRecoveryRecord(const RecoveryRecord& record) override;
  bool readRecoveryRecord(RecoveryRecord* record) override;
  bool removeRecoveryRecord() override;
  bool applyEnvironmentVariable(const char* name, const char* value, int kind, const JournalRecorder& record,
                                WizardUi* wizard, bool isPath) override;
  bool undoEnvironmentRecord(const JournalPayload& payload, WizardUi* wizard) override;
  bool broadcastEnvironmentChange() override;
  bool applyIniValue(const char* file, const char* section, const char* key, const char* value, int kind,
                     const JournalRecorder& record, WizardUi* wizard, bool isPath) override;
  bool undoIniRecord(const JournalPayload& payload, WizardUi* wizard) override;
  bool createShortcut(int kind, const char* linkPath, const char* target, const char* description,
                      const char* arguments, const char* startFolder, const JournalRecorder& record,
                      WizardUi* wizard) override;
  bool undoShortcutRecord(const JournalPayload& payload, WizardUi* wizard) override;
  int runOrOpen(const char* path, int open, const std::vector<std::string>& arguments) override;
  int getConfigPath(char* buffer, int size) override;

  // The uninstall command in two parts: the uninstall program in double quotes, and
  // "-uninstall=", the journal path in double quotes, " -uninstallApp=" and the product name in
  // double quotes, with the escape byte 0xAC before each double quote of the path and name.
  // False when a text is missing or the joined command (program, blank, arguments) would pass
  // 511 characters.
  bool buildUninstallCommand(std::string* program, std::string* arguments);

  // Whether two folder paths name the same folder: the same file identity; nothing is created.
  static bool isSameDirectory(const char* a, const char* b);
  // Whether the folder (a leading double quote and the last character removed) is one of the
  // ";"-separated list's folders (their double quotes removed).
  static bool isDirectoryInList(const char* folder, const char* list);

 private:
  Settings settings;
};
