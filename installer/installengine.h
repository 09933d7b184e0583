// The installer's central object: it holds the open package or the journal being undone, the
// parsed installation description and the model loaded from it, the variable store and the
// wizard's state, and answers the wizard's questions. Installer results: 0 for success,
// negative for failure.
#pragma once

#include "installer/installenginebase.h"
#include "installer/installjournal.h"
#include "installer/installpackage.h"
#include "installer/logsink.h"
#include "installer/pagehandler.h"
#include "installer/recordlist.h"
#include "installer/variablestore.h"
#include "installer/xmldocument.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class WizardUi;

// What a platform action leaves for the journal: its payload's fields, the sub-kind first
// ("REPLACE", "CREATE", "ADD" or "NONE"), written after the record's kind word.
using JournalPayload = std::vector<std::string>;
// Writes a platform action's record to the journal before the action changes anything: false
// when the record could not be written, and the action then changes nothing and fails.
using JournalRecorder = std::function<bool(const JournalPayload&)>;

// What the registry keeps, under the product's name, of an installation or uninstall in
// progress, so that the next run can end it at a whole state after the process was stopped.
struct RecoveryRecord {
  // "installing" from before the first change until the journal and backup are staged beside
  // their final names, then "committed"; "uninstalling" while a kept journal is undone.
  std::string state;
  // The temporary journal and backup, or the kept journal being undone.
  std::string journal;
  std::string backup;
  // Where the journal and backup are kept; each is staged under its name and stagingSuffix.
  std::string logFile;
  std::string backupFile;
  // The identifier of the process of the run, in decimal: while it runs, the record is its own.
  std::string process;
};

// Added to a file's name for the copy written beside it and then renamed over it.
inline constexpr const char* stagingSuffix = ".kelonew";

class InstallEngine : public InstallEngineBase {
 public:
  InstallEngine();
  ~InstallEngine() override;

  // Fixed paths of the description, matched by prefix from the top level: the element's text
  // cut to size - 1 characters, or an empty buffer and -1 when it is missing.
  int getProductName(char* buffer, int size) override;
  int getMajorVersion(char* buffer, int size) override;
  // Major, minor and third version joined by "."; -1 when one is missing, keeping the text
  // joined before it.
  int getVersionString(char* buffer, int size) override;
  int getWebsite(char* buffer, int size) override;
  int getSupportEmail(char* buffer, int size) override;
  std::unique_ptr<char[]> getAppIcon() override;
  // Fixed paths with "[name]" references replaced: substituteVariables' answer, or -1 when the
  // path is missing.
  int getInstallLogFile(char* buffer, int size) override;
  int getInstallBackupFile(char* buffer, int size) override;
  int getUninstallCmd(char* buffer, int size) override;
  int getUninstallXmlFile(char* buffer, int size) override;
  std::unique_ptr<char[]> getPackageEntry(const char* name, size_t* size) override;
  // Copies of the records; all zero out of range.
  PageRecord getPage(int index) override;
  int getPageCount() override;
  int getCurrentPage() override;
  PageItem getPageItem(int index) override;
  int getPageItemCount() override;
  // A field whose condition is false comes back zeroed with page -1, so no wizard shows it.
  FieldRecord getField(int index) override;
  int getFieldCount() override;
  int isCancelled() override;
  int isFinished() override;
  // What the last install or uninstall answered (install's and uninstall's results); 0 before.
  int getDriverResult() override { return driverResult; }
  // The newest slot of that name, or -1 (out untouched). On success out is cleared and holds at
  // most outSize - 1 characters of the value. Every reader of the store goes through here.
  int getVariable(const char* name, char* out, int outSize) override;
  // Rewrites the variable's slot in place, or appends one; name and value are cut to 255
  // characters and runs of path separators in the value shrink to their last one. 0.
  int setVariable(const char* name, const char* value) override;
  int helpPressed(WizardUi* wizard) override;
  // Moves to the nearest shown page before the current one, past pages whose condition is false
  // or whose handler lets the user go on; stops on the first page it can reach. 0, or -1.
  int backPressed(WizardUi* wizard) override;
  // As backPressed, forward; a page whose handler holds the user is shown again (-1). On the
  // last page it runs PostInstall after a clean installation and sets finished.
  int nextPressed(WizardUi* wizard) override;
  int cancelPressed(WizardUi* wizard) override;
  // Shows page index: the buttons, its items built anew, and on "CopyProgress" the driver.
  int showPage(int index, WizardUi* wizard) override;

  // Platform operations (WinInstallEngine). A wizard, when given, keeps pumping messages and
  // gets one list line per action.
  virtual bool isPreviousVersionInstalled();
  virtual bool runPreviousUninstaller();
  virtual bool writeUninstallEntry();
  virtual bool isProcessRunning(const char* programName) = 0;
  // Kinds 1 Replace, 2 Append, 3 Insert.
  virtual bool applyEnvironmentVariable(const char* name, const char* value, int kind, const JournalRecorder& record,
                                        WizardUi* wizard, bool isPath) = 0;
  virtual bool undoEnvironmentRecord(const JournalPayload& payload, WizardUi* wizard) = 0;
  virtual bool broadcastEnvironmentChange() = 0;
  virtual bool applyIniValue(const char* file, const char* section, const char* key, const char* value, int kind,
                             const JournalRecorder& record, WizardUi* wizard, bool isPath) = 0;
  virtual bool undoIniRecord(const JournalPayload& payload, WizardUi* wizard) = 0;
  // Kinds 1 File, 2 URL, 3 Uninstall.
  virtual bool createShortcut(int kind, const char* linkPath, const char* target, const char* description,
                              const char* arguments, const char* startFolder, const JournalRecorder& record,
                              WizardUi* wizard) = 0;
  virtual bool undoShortcutRecord(const JournalPayload& payload, WizardUi* wizard) = 0;
  // Opens path through the shell (open set) or starts it with the arguments, each one word:
  // whether it opened or started.
  virtual int runOrOpen(const char* path, int open, const std::vector<std::string>& arguments) = 0;
  // The configuration file's path, cut to size - 1 characters: 1 when one was given, else 0.
  virtual int getConfigPath(char* buffer, int size) = 0;
  // Called after each installed file.
  virtual void fileInstalled(const char* path, const FileEntry& entry);
  // The product's recovery record (RecoveryRecord): whether it was written whole, read back
  // (false when there is none), or is gone. The engine's own keep none.
  virtual bool writeRecoveryRecord(const RecoveryRecord& record);
  virtual bool readRecoveryRecord(RecoveryRecord* record);
  virtual bool removeRecoveryRecord();

  // The actions passes of an installation: each writes one journal record per action, before
  // making it, and answers 0, or 1 when an action failed (that element's remaining children are
  // skipped).
  int applyEnvironment(LogSink& journal, WizardUi* wizard);
  int applyIniFiles(LogSink& journal, WizardUi* wizard);
  int createShortcuts(LogSink& journal, WizardUi* wizard);

  // Gives the variables their starting values from the description's DefValues and, when
  // installing, from the configuration file: 0, or -1 when a document has no DefValues or a
  // named configuration file cannot be loaded (told through the wizard when given).
  int initDefaultValues(WizardUi* wizard);
  // Applies every Value below the document's first DefValues, in document order: 0, or -1
  // without DefValues.
  int applyDefValues(XmlDocument& document);

  // journalMode 0: reads the package that starts at offset in the file (InstallPackage::open's
  // answers). Otherwise path is an install journal, kept open as a text stream: 0, or -1 when it
  // cannot be opened. Either way a journal open before is closed.
  int open(const char* path, int64_t offset, int journalMode);
  // Releases the package bytes (the index stays) and closes the journal. 0.
  int close();
  int findEntry(const char* name) const { return package.findEntry(name); }
  int readEntry(int index, size_t* size, std::unique_ptr<char[]>* data) const {
    return package.readEntry(index, size, data);
  }
  int readEntryByName(const char* name, size_t* size, std::unique_ptr<char[]>* data) const {
    return package.readEntryByName(name, size, data);
  }

  // Carries out the installation (the copying page calls it when no journal is open): 0 when it
  // was kept, 1 when it was kept but could not be put in place whole (no PostInstall then), -1
  // when it was refused, could not start or was undone (also when its journal or backup could not
  // be staged or its commit not recorded: uninstalling it would need them).
  int install(WizardUi* ui);
  // Undoes the installation of the open journal; backupPath (none: the journal's second line)
  // names its backup. The journal and backup named by the description are deleted when they were
  // read from the journal and everything was undone. Undoing a kept journal is recorded as in
  // progress until then, so that the uninstall run again after a stop passes over what the first
  // run undid; when that cannot be recorded nothing is changed. 0, or -1 after any error.
  int uninstall(WizardUi* ui, const char* backupPath);
  // Starts or opens the children of every element named section, last child first. 0.
  int runActions(WizardUi* wizard, const char* section);
  // Ends a run that was stopped midway, as its recovery record says: an installation not yet
  // committed is undone as the immediate undo does, a committed one is put in place; the record
  // goes once that is done. A stopped uninstall's record stays for the uninstall run again from
  // its journal, and the record of a run whose process still runs (a second installer) is left
  // alone.
  // 0 when nothing was left or it was ended cleanly, -1 after an error (logged).
  int recoverStoppedRun();

  // Loads the description (from the package's "install.xml", or from the file named by the
  // journal's first line) into the model and runs the wizard from page 0, logging each step to
  // mainLog when given: the wizard's result, or -1 when loading fails.
  int run(WizardUi* wizard, LogSink* mainLog);

  // Replaces every "[name]" of text (a name runs to the next ']' or the end) by its value, cut to
  // outSize - 1 characters: 0, or -1 when a name is unknown (out holds what was replaced before
  // it) or out has no room for a terminator.
  int substituteVariables(const char* text, char* out, int outSize);
  // As substituteVariables, into a text of any length: 0, or -1 when a name is unknown (out holds
  // what came before). Once out reaches limit characters the rest is not looked at.
  int expandVariables(const char* text, std::string* out, size_t limit = std::string::npos);
  // "NUMVARS\t%i", then "VAR\t%s\t%s" for every variable, oldest first, each line whole and its
  // fields escaped as the journal escapes them. 0, or -1 when the journal has failed.
  int writeVariables(LogSink& journal);
  // Reads the saved variables from the open journal (after its first two lines): 0, or -1 for a
  // malformed line or without a journal.
  int readSavedVariables();
  // 1, 0 or -1 (malformed, which callers count as true) for a condition text; 1 for a missing or
  // empty one, 0 when it names an unknown variable.
  int checkCondition(const char* text);
  // Creates the missing folders of every prefix of path that ends at a separator, after its
  // first three characters: 0, or -1 at the first failure; count tells the folders made. A path
  // longer than 255 characters is refused whole (-1, nothing made).
  int createDirectories(const char* path, int* count);
  // createDirectories after a DIR record of the folders missing (none when all exist): 0, or -1
  // when the record could not be written (nothing made) or a folder could not be made.
  int createRecordedDirectories(LogSink& journal, const std::string& directory);

  const InstallPackage& getPackage() const { return package; }
  const XmlDocument& getDescription() const { return description; }
  const RecordList<InstallTypeRecord>& getInstallTypes() const { return installTypes; }
  const RecordList<FileSetRecord>& getFileSets() const { return fileSets; }
  const RecordList<FileEntry>& getFileEntries() const { return fileEntries; }
  bool isJournalOpen() const { return journalFile != nullptr; }
  // The open journal's text stream, or null.
  FILE* getJournalFile() const { return journalFile.get(); }

 protected:
  // Lets the wizard (when given) pump its messages and adds the line to its action list.
  static void listLine(WizardUi* wizard, const std::string& text);
  // The action list's names of an .ini value and of a shortcut's line.
  static std::string iniObject(const std::string& section, const std::string& key, const std::string& file);
  static std::string shortcutLine(const char* label, const std::string& linkPath);

  // The first line of the journal, whole, its trailing white space removed; false when there is
  // none.
  bool readJournalFirstLine(std::string* line);
  // The last part of step 11 and of a roll forward: the staged journal and backup renamed over
  // their final names, the Uninstall entry written and, when all of that was done, the record
  // removed: until then it lets the next run finish. Each failure is logged and listed on ui
  // (when given): 0, or 1 after any.
  int completeInstallation(const RecoveryRecord& record, WizardUi* ui);
  // Undoes an installation not yet committed, from the journal and backup at the record's
  // temporary names or staged beside their final names; a change recorded but never made is no
  // error. The journal, backup and record go once everything is undone; otherwise they stay, as
  // the way back for the next run. 0, or -1 when something was not undone.
  int undoUncommitted(const RecoveryRecord& record, WizardUi* ui);

  InstallPackage package;
  XmlDocument description;
  RecordList<InstallTypeRecord> installTypes;
  RecordList<FileSetRecord> fileSets;
  RecordList<FileEntry> fileEntries;
  VariableStore variables;
  RecordList<PageRecord> pages;
  RecordList<PageItem> pageItems;
  RecordList<FieldRecord> fields;
  JournalSink journalWriter;
  // The main log of the run, when one was given.
  LogSink* runLog = nullptr;
  std::unique_ptr<FILE, int (*)(FILE*)> journalFile{nullptr, std::fclose};
  RunningAppsCheck runningApps;
  // Set while the changes of a run stopped midway are undone: a change recorded but never made
  // (a file or folder that is not there) is then no error.
  bool undoingStoppedRun = false;
  int currentPage = -1;
  int cancelled = 0;
  int finished = 0;
  int driverResult = 0;

 private:
  // Loading steps; each answers false when loading must end.
  bool readDescriptionText(std::string* text, LogSink* log);
  bool loadModel(WizardUi* wizard, LogSink* log);
  void loadFileSets();
  void loadPages(int dialogs);
  void loadFields();
  // The text of a fixed path, or null when it is missing.
  const char* fixedPathText(const char* path) const;
  int copyFixedPath(const char* path, char* buffer, int size) const;
  int substituteFixedPath(const char* path, char* buffer, int size);
  // The lowest and highest page with special 0; -1 when there is none.
  int firstNavigablePage() const;
  int lastNavigablePage() const;
  // Whether travel goes on past the shown page: its condition is false, or its handler lets go.
  bool passesOver(int page, WizardUi* wizard);
  void buildPageItems(int element);
};
