/*
 * Keeps the registry as one text file under the drive root, a line for each value or bare key, and
 * answers the Reg functions from it. Queries load the whole file each time; changes go through
 * mutate, which locks across processes, loads, runs a callback on the entries and saves them.
 * Handles are numbers in a table of this process that stand for a root and a path. That table and
 * the file work are guarded by registryMutex, taken by the public functions and expected by the
 * helpers. A key exists as long as some entry lies at or below it.
 */
#include "winregistry.h"

#include "winerror.h"
#include "winhooks.h"
#include "winpath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace {

// A value, or with keyOnly a key that exists without values of its own. A file line holds the
// root, the key, and for a value its name, text and (when not REG_SZ) type, TAB-separated.
struct Entry {
  std::string root;
  std::string key;
  // Empty for the key's default value.
  std::string name;
  std::string value;
  DWORD type = REG_SZ;
  bool keyOnly = false;
};

// What a handle stands for: a name to look up in the entries at each call, not a copy of the key's
// contents.
struct OpenKey {
  std::string root;
  // Without backslashes at either end, and empty for the root itself.
  std::string path;
};

// Guards openKeys, nextKey and scriptedMachineName, and keeps the threads of this process from
// changing the file at the same time.
std::mutex registryMutex;
std::map<uintptr_t, OpenKey> openKeys;
// Grows by 4 for each opened key and does not go back, so the number of a closed key is not given
// to a later one.
uintptr_t nextKey = 0x10000;

// The machine's name, as the system keeps it under its computer-name key.
const char* const computerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
const char* const computerNameValue = "ComputerName";
// Unset, the host's name is used; set to an empty string, the machine has no name and no value is
// added for it.
std::optional<std::string> scriptedMachineName;

std::string registryFile() { return kwin32::driveRoot() + "/registry"; }

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool sameText(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// Backslash, tab and line breaks are escaped so that one value stays one field of one line.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) { out += text[i]; continue; }
    char c = text[++i];
    // An escaped backslash falls through to the last case and gives itself. Because each pair is
    // consumed in one go, two stored backslashes and a "t" become one backslash and a "t", not a
    // tab.
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::string trimmedPath(std::string path) {
  while (!path.empty() && path.front() == '\\') path.erase(path.begin());
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

std::vector<Entry> load() {
  std::vector<Entry> entries;
  // A file that is not there yet simply gives no entries.
  std::ifstream in(registryFile());
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    // The line is split before unescaping: a tab inside a value is still written as an escape at
    // this point and cannot divide the field.
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(unescape(field));
    // Root and key alone mark a key without values; save writes no tab after the key for these.
    if (fields.size() == 2) {
      entries.push_back({fields[0], fields[1], "", "", REG_SZ, true});
      continue;
    }
    // A value line always has its three separators; an empty value ends the line early.
    if (fields.size() < 3) continue;
    // Fills in what the line left out: an empty value, and an empty type that the next line reads
    // as REG_SZ.
    fields.resize(5);
    DWORD type = fields[4] == std::to_string(REG_EXPAND_SZ) ? REG_EXPAND_SZ : REG_SZ;
    entries.push_back({fields[0], fields[1], fields[2], fields[3], type, false});
  }
  return entries;
}

bool save(const std::vector<Entry>& entries) {
  std::string file = registryFile();
  // One name for every writer, who holds the file's lock: the copy of a writer killed midway is
  // taken over by the next save instead of staying beside the file.
  std::string temporary = file + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const Entry& entry : entries) {
      out << escape(entry.root) << '\t' << escape(entry.key);
      if (!entry.keyOnly) {
        out << '\t' << escape(entry.name) << '\t' << escape(entry.value);
        // REG_SZ is left unwritten because load assumes it when the field is missing.
        if (entry.type != REG_SZ) out << '\t' << entry.type;
      }
      out << '\n';
    }
    // Brings write errors out before the test, so that an incomplete copy never replaces the
    // registry file.
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  // Queries read without the file lock. Since the rename swaps the file in one step, they see
  // either the old entries or the new ones, not a half-written file.
  if (std::rename(temporary.c_str(), file.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

// Runs change on the stored entries under the process's and the file's lock, and saves them
// when it answers ERROR_SUCCESS. The caller holds registryMutex.
LSTATUS mutate(const std::function<LSTATUS(std::vector<Entry>&)>& change) {
  // A failure here needs no report of its own: opening the lock file below fails as well when the
  // folder is missing.
  std::error_code ignored;
  std::filesystem::create_directories(kwin32::driveRoot(), ignored);
  // The lock is on a file of its own because save replaces the registry file by a rename; a lock
  // on that one would stay with the replaced file. O_CLOEXEC keeps started programs from
  // inheriting the descriptor, and the lock with it.
  int lockFile = open((registryFile() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lockFile < 0) return ERROR_ACCESS_DENIED;
  flock(lockFile, LOCK_EX);
  // Loaded only after the lock is asked for, so that changes another process has just saved are
  // part of what is written back.
  std::vector<Entry> entries = load();
  // Any answer but ERROR_SUCCESS skips the save, so a callback can back out and leave the file as
  // it was.
  LSTATUS status = change(entries);
  if (status == ERROR_SUCCESS && !save(entries)) status = ERROR_WRITE_PROTECT;
  flock(lockFile, LOCK_UN);
  close(lockFile);
  return status;
}

bool rootName(HKEY key, std::string& root) {
  if (key == HKEY_CLASSES_ROOT) root = "HKEY_CLASSES_ROOT";
  else if (key == HKEY_CURRENT_USER) root = "HKEY_CURRENT_USER";
  else if (key == HKEY_LOCAL_MACHINE) root = "HKEY_LOCAL_MACHINE";
  else if (key == HKEY_USERS) root = "HKEY_USERS";
  else return false;
  return true;
}

// The root and path of a root or open key, under the registry lock.
bool resolve(HKEY key, OpenKey& resolved) {
  // Roots are recognised by their fixed values and need no place in the table; their path is
  // empty.
  if (rootName(key, resolved.root)) {
    resolved.path.clear();
    return true;
  }
  auto found = openKeys.find(reinterpret_cast<uintptr_t>(key));
  if (found == openKeys.end()) return false;
  resolved = found->second;
  return true;
}

// The key below a root or open key that subKey names.
bool resolveSub(HKEY key, LPCSTR subKey, OpenKey& resolved) {
  if (!resolve(key, resolved)) return false;
  // A null subKey, or one of backslashes alone, names the key itself.
  std::string sub = trimmedPath(subKey != nullptr ? subKey : "");
  // With the key at "Software", a subKey "\App\" gives "Software\App".
  if (!sub.empty()) resolved.path = resolved.path.empty() ? sub : resolved.path + '\\' + sub;
  return true;
}

bool isAtOrBelow(const Entry& entry, const OpenKey& key) {
  if (entry.root != key.root) return false;
  std::string stored = lower(entry.key);
  std::string path = lower(key.path);
  // The added backslash stops "Soft" from matching "Software", and searching from position 0 only
  // makes rfind a test of the prefix. An empty path matches everything in the root.
  return path.empty() || stored == path || stored.rfind(path + '\\', 0) == 0;
}

// Parents need no entry of their own: an entry for "A\B" makes "A" exist too.
bool keyExists(const std::vector<Entry>& entries, const OpenKey& key) {
  return std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) { return isAtOrBelow(entry, key); });
}

bool isValue(const Entry& entry, const OpenKey& key, const std::string& name) {
  // Entries for bare keys are ruled out first; their empty name would otherwise pass for the key's
  // default value.
  return !entry.keyOnly && entry.root == key.root && sameText(entry.key, key.path) && sameText(entry.name, name);
}

// The host name up to its first dot, in upper case as the system keeps computer names.
std::string machineName() {
  if (scriptedMachineName) return *scriptedMachineName;
  // The last byte is never offered to gethostname and stays zero, so the text is terminated even
  // when the name is cut.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  // "desk.home" is cut to "desk", then raised to "DESK".
  std::string text(name, std::strcspn(name, "."));
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The stored entries with the computer name added, unless one is stored or the machine has none.
std::vector<Entry> loadWithMachineValues() {
  // The computer name goes into this copy only. Changes start from load instead, so it is not
  // written to the file, and deleting it answers ERROR_FILE_NOT_FOUND unless a value was stored.
  std::vector<Entry> entries = load();
  const OpenKey computerName{"HKEY_LOCAL_MACHINE", computerNameKey};
  const bool stored = std::any_of(entries.begin(), entries.end(),
                                  [&](const Entry& entry) { return isValue(entry, computerName, computerNameValue); });
  std::string name = stored ? "" : machineName();
  if (!name.empty()) entries.push_back({"HKEY_LOCAL_MACHINE", computerNameKey, computerNameValue, name, REG_SZ, false});
  return entries;
}

HKEY addOpenKey(const OpenKey& key) {
  // The caller holds registryMutex, without which two threads could take the same number.
  uintptr_t value = nextKey;
  nextKey += 4;
  openKeys[value] = key;
  return reinterpret_cast<HKEY>(value);
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(registryMutex);
  OpenKey opened;
  if (!resolveSub(key, subKey, opened)) return ERROR_INVALID_HANDLE;
  // Opening never creates a key, and result is left untouched on this path.
  if (!keyExists(loadWithMachineValues(), opened)) return ERROR_FILE_NOT_FOUND;
  *result = addOpenKey(opened);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, HKEY* result,
                        LPDWORD disposition) {
  // An empty path would name the parent key itself, so there would be nothing to create.
  if (result == nullptr || subKey == nullptr || trimmedPath(subKey).empty()) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(registryMutex);
  OpenKey opened;
  if (!resolveSub(key, subKey, opened)) return ERROR_INVALID_HANDLE;
  bool existed = false;
  // The test and the insertion run under one file lock, so two processes creating the same key
  // cannot both find it missing.
  LSTATUS status = mutate([&](std::vector<Entry>& entries) {
    // An existing key leaves the file as it was.
    existed = keyExists(entries, opened);
    // Not a failure but the way to make mutate skip the save; existed turns it into success below.
    if (existed) return ERROR_ALREADY_EXISTS;
    entries.push_back({opened.root, opened.path, "", "", REG_SZ, true});
    return ERROR_SUCCESS;
  });
  // Only a failed lock or save ends here; for an existing key the status is ERROR_ALREADY_EXISTS
  // and is passed over.
  if (!existed && status != ERROR_SUCCESS) return status;
  DWORD created = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  if (disposition != nullptr) *disposition = created;
  *result = addOpenKey(opened);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard lock(registryMutex);
  OpenKey opened;
  if (!resolve(key, opened)) return ERROR_INVALID_HANDLE;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  std::string name = valueName != nullptr ? valueName : "";
  for (const Entry& entry : loadWithMachineValues()) {
    if (!isValue(entry, opened, name)) continue;
    // Counts the terminator: "abc" needs 4 bytes.
    DWORD needed = static_cast<DWORD>(entry.value.size() + 1);
    if (type != nullptr) *type = entry.type;
    LSTATUS status = ERROR_SUCCESS;
    // The caller's size is compared here before it is overwritten below. When it is too small
    // nothing is copied, but type and needed size are still given, so the caller can ask again
    // with enough room. Null data asks for the size alone.
    if (data != nullptr && *size < needed) status = ERROR_MORE_DATA;
    else if (data != nullptr) std::memcpy(data, entry.value.c_str(), needed);
    if (size != nullptr) *size = needed;
    return status;
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || (data == nullptr && size != 0)) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(registryMutex);
  OpenKey opened;
  if (!resolve(key, opened)) return ERROR_INVALID_HANDLE;
  const char* text = reinterpret_cast<const char*>(data);
  // The text ends at its first NUL or after size bytes, so data need not be terminated. The size
  // of 0 is handled apart because data may then be null.
  std::string value = size == 0 ? std::string() : std::string(text, strnlen(text, size));
  std::string name = valueName != nullptr ? valueName : "";
  return mutate([&](std::vector<Entry>& entries) {
    // An existing value is changed in place and keeps the spelling of its key and name as first
    // stored.
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return isValue(entry, opened, name); });
    if (found != entries.end()) {
      found->value = value;
      found->type = type;
    } else {
      entries.push_back({opened.root, opened.path, name, value, type, false});
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  std::lock_guard lock(registryMutex);
  OpenKey opened;
  if (!resolve(key, opened)) return ERROR_INVALID_HANDLE;
  std::string name = valueName != nullptr ? valueName : "";
  return mutate([&](std::vector<Entry>& entries) {
    if (std::erase_if(entries, [&](const Entry& entry) { return isValue(entry, opened, name); }) == 0)
      return ERROR_FILE_NOT_FOUND;
    // Keys exist only through their entries, so removing the last value would make the key vanish
    // as well; a bare entry keeps it.
    if (!keyExists(entries, opened)) entries.push_back({opened.root, opened.path, "", "", REG_SZ, true});
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  std::lock_guard lock(registryMutex);
  OpenKey target;
  if (!resolveSub(key, subKey, target)) return ERROR_INVALID_HANDLE;
  // An empty path matches every entry of the root, so deleting would clear all of it.
  if (target.path.empty()) return ERROR_ACCESS_DENIED;
  return mutate([&](std::vector<Entry>& entries) {
    bool found = false;
    for (const Entry& entry : entries) {
      if (!isAtOrBelow(entry, target)) continue;
      // An entry that lies below the key but not at it belongs to a subkey, and a key with subkeys
      // is refused. Nothing has been erased yet at this point.
      if (!sameText(entry.key, target.path)) return ERROR_ACCESS_DENIED;
      found = true;
    }
    if (!found) return ERROR_FILE_NOT_FOUND;
    std::erase_if(entries, [&](const Entry& entry) { return isAtOrBelow(entry, target); });
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  std::string root;
  // Roots are not in the table, so closing one succeeds and changes nothing.
  if (rootName(key, root)) return ERROR_SUCCESS;
  std::lock_guard lock(registryMutex);
  return openKeys.erase(reinterpret_cast<uintptr_t>(key)) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace kwin32::hooks {

void setRegistryValue(HKEY root, const std::string& key, const std::string& name, const std::string& value,
                      DWORD type) {
  std::lock_guard lock(registryMutex);
  OpenKey target;
  if (!rootName(root, target.root)) return;
  target.path = trimmedPath(key);
  mutate([&](std::vector<Entry>& entries) {
    // Unlike RegSetValueExA, this drops the old entry and appends a new one, so the value takes
    // the spelling given here and moves to the end.
    std::erase_if(entries, [&](const Entry& entry) { return isValue(entry, target, name); });
    entries.push_back({target.root, target.path, name, value, type, false});
    return ERROR_SUCCESS;
  });
}

void setMachineName(std::optional<std::string> name) {
  std::lock_guard lock(registryMutex);
  scriptedMachineName = std::move(name);
}

void deleteRegistryKey(HKEY root, const std::string& key) {
  std::lock_guard lock(registryMutex);
  OpenKey target;
  if (!rootName(root, target.root)) return;
  target.path = trimmedPath(key);
  mutate([&](std::vector<Entry>& entries) {
    // Takes subkeys along, unlike RegDeleteKeyA, and an empty key clears the whole root. Finding
    // nothing to erase still counts as success.
    std::erase_if(entries, [&](const Entry& entry) { return isAtOrBelow(entry, target); });
    return ERROR_SUCCESS;
  });
}

}  // namespace kwin32::hooks
