#include "winregistry.h"

#include "winerror.h"
#include "winhooks.h"
#include "winpath.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace {

struct Entry {
  std::string root;
  std::string key;
  std::string name;
  std::string value;
};

struct OpenKey {
  std::string root;
  std::string path;
};

std::mutex registryMutex;
std::map<uintptr_t, OpenKey> openKeys;
uintptr_t nextKey = 0x10000;

// The machine's name, as the system keeps it under its computer-name key.
const char* const computerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
const char* const computerNameValue = "ComputerName";
std::optional<std::string> scriptedMachineName;

std::string registryFile() { return kwin32::driveRoot() + "/registry"; }

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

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
    if (text[i] != '\\' || i + 1 == text.size()) { out += text[i]; continue; }
    char c = text[++i];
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
  std::ifstream in(registryFile());
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(unescape(field));
    // A line cut short (a value may be empty) still carries its root, key and name.
    if (fields.size() < 3) continue;
    fields.resize(4);
    entries.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return entries;
}

// The host name up to its first dot, in upper case as the system keeps computer names.
std::string machineName() {
  if (scriptedMachineName) return *scriptedMachineName;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  std::string text(name, std::strcspn(name, "."));
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The stored entries with the computer name added, unless one is stored or the machine has none.
std::vector<Entry> loadWithMachineValues() {
  std::vector<Entry> entries = load();
  const bool stored = std::any_of(entries.begin(), entries.end(), [](const Entry& entry) {
    return entry.root == "HKEY_LOCAL_MACHINE" && lower(entry.key) == lower(computerNameKey) &&
           lower(entry.name) == lower(computerNameValue);
  });
  std::string name = stored ? "" : machineName();
  if (!name.empty()) entries.push_back({"HKEY_LOCAL_MACHINE", computerNameKey, computerNameValue, name});
  return entries;
}

void save(const std::vector<Entry>& entries) {
  std::ofstream out(kwin32::mapPathForUse(registryFile().c_str()), std::ios::trunc);
  for (const Entry& entry : entries)
    out << escape(entry.root) << '\t' << escape(entry.key) << '\t' << escape(entry.name) << '\t'
        << escape(entry.value) << '\n';
}

bool rootName(HKEY key, std::string& root) {
  if (key == HKEY_CLASSES_ROOT) root = "HKEY_CLASSES_ROOT";
  else if (key == HKEY_LOCAL_MACHINE) root = "HKEY_LOCAL_MACHINE";
  else return false;
  return true;
}

// The root and path of a root or open key, under the registry lock.
bool resolve(HKEY key, OpenKey& resolved) {
  if (rootName(key, resolved.root)) {
    resolved.path.clear();
    return true;
  }
  auto found = openKeys.find(reinterpret_cast<uintptr_t>(key));
  if (found == openKeys.end()) return false;
  resolved = found->second;
  return true;
}

bool keyExists(const std::vector<Entry>& entries, const OpenKey& key) {
  std::string path = lower(key.path);
  return std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
    if (entry.root != key.root) return false;
    std::string stored = lower(entry.key);
    return path.empty() || stored == path || stored.rfind(path + '\\', 0) == 0;
  });
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(registryMutex);
  OpenKey opened;
  if (!resolve(key, opened)) return ERROR_INVALID_HANDLE;
  std::string sub = trimmedPath(subKey != nullptr ? subKey : "");
  if (!sub.empty()) opened.path = opened.path.empty() ? sub : opened.path + '\\' + sub;
  if (!keyExists(loadWithMachineValues(), opened)) return ERROR_FILE_NOT_FOUND;
  uintptr_t value = nextKey;
  nextKey += 4;
  openKeys[value] = opened;
  *result = reinterpret_cast<HKEY>(value);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard lock(registryMutex);
  OpenKey opened;
  if (!resolve(key, opened)) return ERROR_INVALID_HANDLE;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  std::string path = lower(opened.path);
  std::string name = lower(valueName != nullptr ? valueName : "");
  for (const Entry& entry : loadWithMachineValues()) {
    if (entry.root != opened.root || lower(entry.key) != path || lower(entry.name) != name) continue;
    DWORD needed = static_cast<DWORD>(entry.value.size() + 1);
    if (type != nullptr) *type = REG_SZ;
    LSTATUS status = ERROR_SUCCESS;
    if (data != nullptr && *size < needed) status = ERROR_MORE_DATA;
    else if (data != nullptr) std::memcpy(data, entry.value.c_str(), needed);
    if (size != nullptr) *size = needed;
    return status;
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegCloseKey(HKEY key) {
  std::string root;
  if (rootName(key, root)) return ERROR_SUCCESS;
  std::lock_guard lock(registryMutex);
  return openKeys.erase(reinterpret_cast<uintptr_t>(key)) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace kwin32::hooks {

void setRegistryValue(HKEY root, const std::string& key, const std::string& name, const std::string& value) {
  std::lock_guard lock(registryMutex);
  std::string rootText;
  if (!rootName(root, rootText)) return;
  std::string path = trimmedPath(key);
  std::vector<Entry> entries = load();
  std::erase_if(entries, [&](const Entry& entry) {
    return entry.root == rootText && lower(entry.key) == lower(path) && lower(entry.name) == lower(name);
  });
  entries.push_back({rootText, path, name, value});
  save(entries);
}

void setMachineName(std::optional<std::string> name) {
  std::lock_guard lock(registryMutex);
  scriptedMachineName = std::move(name);
}

void deleteRegistryKey(HKEY root, const std::string& key) {
  std::lock_guard lock(registryMutex);
  std::string rootText;
  if (!rootName(root, rootText)) return;
  std::string path = lower(trimmedPath(key));
  std::vector<Entry> entries = load();
  std::erase_if(entries, [&](const Entry& entry) {
    std::string stored = lower(entry.key);
    return entry.root == rootText && (stored == path || stored.rfind(path + '\\', 0) == 0);
  });
  save(entries);
}

}  // namespace kwin32::hooks
