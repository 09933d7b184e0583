/*
 * Carries out the installer's dealings with Windows: registry entries, temporary files, other
 * processes and the identity of folders. The Uninstall entry and the recovery record each have a
 * key named after the product, which productKey builds, so a product without a usable name has
 * neither. buildUninstallCommand makes the command that writeUninstallEntry stores and
 * runPreviousUninstaller later reads back and starts. The recovery record is a single string,
 * joined by writeRecoveryRecord and split by readRecoveryRecord, which share recordFields for the
 * order of its parts.
 */
#include "installer/wininstallengine.h"

#include "installer/installjournal.h"
#include "installer/registrytext.h"
#include "installer/stophook.h"

#include <fcntl.h>
#include <unistd.h>
#include <windows.h>
#include <winpath.h>

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

namespace {

constexpr const char* uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* recoveryKey = "Software\\Tanzo Group\\Installer\\Recovery";
constexpr const char* publisher = "Tanzo Group Ltd";
// The longest command the Uninstall entry and a start take.
constexpr size_t commandLimit = 511;
// The installer's command-line reader takes this byte as an escape before a double quote.
constexpr char quoteEscape = '\xAC';

// For example, a"b becomes a, the escape byte, then "b.
std::string escapedQuotes(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '"') out += quoteEscape;
    out += *c;
  }
  return out;
}

// The product's own key below list (the Uninstall list by default); empty for a name that would
// name another key.
std::string productKey(InstallEngine& engine, const char* list = uninstallKey) {
  // An empty name would leave the list itself as the key, and A\B would reach a key B below A.
  // Callers must test for the empty result before they use it.
  char product[512];
  if (engine.getProductName(product, sizeof(product)) != 0 || product[0] == '\0' || std::strchr(product, '\\')) return "";
  return std::string(list) + "\\" + product;
}

// The record's fields in their order in its value.
std::vector<std::string*> recordFields(RecoveryRecord& record) {
  // This order is the stored format: changing it, or the number of fields, makes records already
  // in the registry unreadable or misread. The pointers lead into record, which must outlive them.
  return {&record.state, &record.journal, &record.backup, &record.logFile, &record.backupFile, &record.process};
}

// Owns one handle. Copying is barred because two owners would close the same handle twice.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle(handle) {}
  ~ScopedHandle() {
    if (handle) CloseHandle(handle);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return handle; }

 private:
  HANDLE handle;
};

// Asking for no access rights is enough to read the identity and avoids sharing conflicts with
// programs that have the file open. Folders open only with FILE_FLAG_BACKUP_SEMANTICS.
bool fileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* information) {
  ScopedHandle file(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.get() != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.get(), information);
}

}  // namespace

WinInstallEngine::WinInstallEngine() = default;

WinInstallEngine::WinInstallEngine(Settings settings) : settings(std::move(settings)) {}

// Creates the file as well as naming it, so the name is taken when this returns. Gives 0 on
// success and -1 on failure; the caller has to delete the file.
int WinInstallEngine::makeTempFileName(char* buffer, int size) {
  char folder[256];
  const DWORD length = GetTempPathA(sizeof(folder), folder);
  // For a buffer that is too small GetTempPathA returns the length it needs, hence the upper test.
  // A size below 1 must stop here, since a negative one would turn into a huge size_t further
  // down.
  if (length == 0 || length >= sizeof(folder) || size < 1) return -1;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof(name), "klinstall%08x%08x.tmp", random(), random());
    const std::string path = std::string(folder) + name;
    // Equal is already too long, as the terminator needs a place: 256 bytes hold a path of 255.
    if (path.size() >= static_cast<size_t>(size)) return -1;
    // Owner-only: the backup being written holds copies of the files the installation replaces,
    // private ones among them, in a folder that other users may read.
    const int file = ::open(kwin32::mapPath(path.c_str()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
      // O_EXCL refuses a name that exists, so another random one is tried; other errors would only
      // repeat and end the search.
      if (errno == EEXIST) continue;
      return -1;
    }
    ::close(file);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
  }
  return -1;
}

// Goes by the presence of the key alone; whether its uninstall command can run shows in
// runPreviousUninstaller.
bool WinInstallEngine::isPreviousVersionInstalled() {
  const std::string key = productKey(*this);
  HKEY opened = nullptr;
  if (key.empty() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// True means that the uninstaller was started, not that it finished or succeeded.
bool WinInstallEngine::runPreviousUninstaller() {
  const std::string key = productKey(*this);
  std::string command;
  DWORD type = REG_NONE;
  if (key.empty() || !readRegistryText(HKEY_LOCAL_MACHINE, key.c_str(), "UninstallString", commandLimit + 1, &command, &type) ||
      type != REG_SZ)
    return false;
  // The uninstaller runs without its windows too when this run has none.
  if (!settings.gui) command += " -gui=0";
  // The suffix adds seven characters, so the limit is tested after it: a stored command of 505
  // becomes 512 and is refused.
  if (command.size() > commandLimit) return false;
  // Both events exist before the process starts, so a quick uninstaller cannot signal too early.
  // They reset themselves after one wait.
  ScopedHandle started(CreateEventA(nullptr, FALSE, FALSE, "KeloUninstallerStart"));
  ScopedHandle ended(CreateEventA(nullptr, FALSE, FALSE, "KeloUninstallerEnd"));
  if (!started.get() || !ended.get()) return false;
  // Events left set by an earlier run must not pass for this uninstaller's signals.
  ResetEvent(started.get());
  ResetEvent(ended.get());
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  // No program is named separately, so Windows takes it from the start of the command; the quotes
  // set by buildUninstallCommand keep a path with spaces whole.
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information))
    return false;
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  // The long wait is entered only after the start signal. An uninstaller that gives none costs
  // startWaitMilliseconds and no more.
  if (WaitForSingleObject(started.get(), settings.startWaitMilliseconds) == WAIT_OBJECT_0)
    WaitForSingleObject(ended.get(), settings.endWaitMilliseconds);
  return true;
}

bool WinInstallEngine::buildUninstallCommand(std::string* program, std::string* arguments) {
  char command[512], journal[512], product[512];
  if (getUninstallCmd(command, sizeof(command)) != 0 || getInstallLogFile(journal, sizeof(journal)) != 0 ||
      getProductName(product, sizeof(product)) != 0)
    return false;
  *program = "\"" + std::string(command) + "\"";
  *arguments = "-uninstall=\"" + escapedQuotes(journal) + "\" -uninstallApp=\"" + escapedQuotes(product) + "\"";
  // The 1 is the space that writeUninstallEntry puts between the parts: a program of 30 and
  // arguments of 480 make 511, the longest accepted.
  return program->size() + 1 + arguments->size() <= commandLimit;
}

// Gathers all texts before the first write, so a missing one leaves the registry untouched.
bool WinInstallEngine::writeUninstallEntry() {
  const std::string key = productKey(*this);
  std::string program, arguments;
  char product[512], version[512], website[512];
  if (key.empty() || !buildUninstallCommand(&program, &arguments) || getProductName(product, sizeof(product)) != 0 ||
      getVersionString(version, sizeof(version)) != 0 || getWebsite(website, sizeof(website)) != 0)
    return false;
  const std::pair<const char*, std::string> values[] = {{"DisplayName", product},
                                                         {"DisplayVersion", version},
                                                         {"HelpLink", website},
                                                         {"Publisher", publisher},
                                                         {"UninstallString", program + " " + arguments}};
  // A failed write ends the loop and leaves the values before it in place.
  for (const auto& [name, value] : values)
    if (!writeRegistryText(HKEY_LOCAL_MACHINE, key.c_str(), name, value, REG_SZ)) return false;
  return true;
}

bool WinInstallEngine::writeRecoveryRecord(const RecoveryRecord& record) {
  const std::string key = productKey(*this, recoveryKey);
  // recordFields hands out pointers that can be written through, so it gets a copy of the const
  // record.
  RecoveryRecord fields = record;
  std::string value;
  // Relies on escapeField to leave no tab inside a field, since readRecoveryRecord splits at tabs.
  // The state, which comes first, must not be empty: a tab is put in only after some text.
  for (const std::string* field : recordFields(fields))
    value += (value.empty() ? "" : "\t") + InstallJournal::escapeField(*field);
  return !key.empty() && writeRegistryText(HKEY_LOCAL_MACHINE, key.c_str(), "Record", value, REG_SZ);
}

bool WinInstallEngine::readRecoveryRecord(RecoveryRecord* record) {
  const std::string key = productKey(*this, recoveryKey);
  std::string value;
  if (key.empty() || !readRegistryText(HKEY_LOCAL_MACHINE, key.c_str(), "Record", SIZE_MAX, &value, nullptr)) return false;
  // Filled apart from the caller's record, which stays unchanged when the value is refused.
  RecoveryRecord read;
  const std::vector<std::string*> fields = recordFields(read);
  size_t at = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t end = value.find('\t', at);
    // The last field must have no tab after it and the others must have one. Six fields thus need
    // exactly five tabs, and a value with four or six is refused.
    if ((end == std::string::npos) != (i + 1 == fields.size())) return false;
    *fields[i] = InstallJournal::unescapeField(std::string_view(value).substr(at, end - at));
    // After the last field end is npos and this wraps to 0, but the loop is over by then.
    at = end + 1;
  }
  *record = read;
  return true;
}

bool WinInstallEngine::removeRecoveryRecord() {
  const std::string key = productKey(*this, recoveryKey);
  // Without a key there can be no record, so there is nothing to remove.
  if (key.empty()) return true;
  const LSTATUS status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
  if (status == ERROR_SUCCESS) StopHook::passed("registry");
  // A record already gone counts as removed, so the call can be repeated.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool WinInstallEngine::isProcessRunning(const char* programName) {
  DWORD identifiers[2048];
  DWORD needed = 0;
  if (!EnumProcesses(identifiers, sizeof(identifiers), &needed) || needed == 0) return false;
  for (DWORD i = 0; i < needed / sizeof(DWORD); ++i) {
    ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, identifiers[i]));
    // Some processes refuse to be opened and are passed over, so false does not prove that the
    // program is not running.
    if (!process.get()) continue;
    HMODULE module = nullptr;
    DWORD moduleBytes = 0;
    char name[512];
    // The first module of a process is its own program file. Its base name is compared without
    // regard to case, so programName must come without a folder.
    if (EnumProcessModules(process.get(), &module, sizeof(module), &moduleBytes) &&
        GetModuleBaseNameA(process.get(), module, name, sizeof(name)) > 0 && strcasecmp(name, programName) == 0)
      return true;
  }
  return false;
}

int WinInstallEngine::runOrOpen(const char* path, int open, const std::vector<std::string>& arguments) {
  // ShellExecuteA reports success by a value above 32. The arguments are not used on this path.
  if (open) return reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
  std::vector<const char*> argv{path};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // _spawnv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  const intptr_t process = _spawnv(_P_NOWAIT, path, argv.data());
  if (process == -1) return 0;
  // Closing the handle does not end the program; nobody waits for it here.
  CloseHandle(reinterpret_cast<HANDLE>(process));
  return 1;
}

bool WinInstallEngine::isUninstallEntryName(const char* name) {
  return name && *name && !std::strchr(name, '\\');
}

// The name is tested first because a backslash in it would lead to a key deeper down. False also
// stands for an entry that is not there.
bool WinInstallEngine::deleteUninstallEntry(const char* name) {
  if (!isUninstallEntryName(name)) return false;
  HKEY list = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, uninstallKey, 0, KEY_WRITE, &list) != ERROR_SUCCESS) return false;
  const bool deleted = RegDeleteKeyA(list, name) == ERROR_SUCCESS;
  RegCloseKey(list);
  if (deleted) StopHook::passed("registry");
  return deleted;
}

int WinInstallEngine::getConfigPath(char* buffer, int size) {
  if (size < 1) return 0;
  // A long path is cut and still reported as 1: with size 4, a.ini gives "a.i".
  const size_t length = std::min(settings.configFile.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, settings.configFile.data(), length);
  buffer[length] = '\0';
  return settings.configFile.empty() ? 0 : 1;
}

// Compares volume and file index, so two spellings of one folder match. A path that cannot be
// opened matches nothing, not even itself.
bool WinInstallEngine::isSameDirectory(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return fileIdentity(a, &first) && fileIdentity(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

bool WinInstallEngine::isDirectoryInList(const char* folder, const char* list) {
  std::string wanted = folder;
  // Quotes around the folder are taken off, so "C:\App" in quotes becomes C:\App; a lone quote
  // becomes empty.
  if (!wanted.empty() && wanted.front() == '"') wanted = wanted.substr(1, wanted.size() >= 2 ? wanted.size() - 2 : 0);
  const std::string entries = list;
  for (size_t start = 0; start <= entries.size();) {
    size_t end = entries.find(';', start);
    if (end == std::string::npos) end = entries.size();
    std::string entry;
    for (size_t i = start; i < end; ++i)
      if (entries[i] != '"') entry += entries[i];
    if (!entry.empty() && isSameDirectory(wanted.c_str(), entry.c_str())) return true;
    // Steps over the separator. After the last entry this is one past the length, which ends the
    // loop.
    start = end + 1;
  }
  return false;
}
