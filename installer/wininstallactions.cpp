// WinInstallEngine's environment, .ini and shortcut actions and their undoing.
#include "installer/wininstallengine.h"

#include "installer/registrytext.h"
#include "installer/stophook.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

// The machine-wide variables, not the current user's, so writing them needs administrator rights.
constexpr const char* environmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// A missing variable keeps these defaults, so applyEnvironmentVariable and undoEnvironmentRecord
// write it anew as REG_SZ.
struct Variable {
  bool exists = false;
  std::string value;
  DWORD type = REG_SZ;
};

Variable readVariable(const char* name) {
  Variable variable;
  variable.exists = readRegistryText(HKEY_LOCAL_MACHINE, environmentKey, name, SIZE_MAX, &variable.value, &variable.type) &&
                    (variable.type == REG_SZ || variable.type == REG_EXPAND_SZ);
  // A value of another type, such as REG_DWORD, counts as missing. The reset drops its type, which
  // callers would otherwise pass on when they write.
  if (!variable.exists) variable = Variable{};
  return variable;
}

bool writeVariable(const std::string& name, const std::string& value, DWORD type) {
  return writeRegistryText(HKEY_LOCAL_MACHINE, environmentKey, name.c_str(), value, type);
}

// Searching backwards from position 0 can match at the start alone, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The payload's field at index, or empty.
std::string fieldOf(const JournalPayload& payload, size_t index) {
  return index < payload.size() ? payload[index] : std::string();
}

// Removes the first place where added stands as whole ";"-separated entries of list; a bare
// entry takes one neighbouring separator with it.
std::string withoutEntries(const std::string& list, const std::string& added) {
  // Calling front() or back() on an empty string is undefined, so this test must come first.
  if (added.empty()) return list;
  // Goes on past partial hits: looking for C:\a in C:\ab;C:\a, the hit at 0 ends before a "b" and
  // is skipped, the one at 6 counts.
  for (size_t at = list.find(added); at != std::string::npos; at = list.find(added, at + 1)) {
    const size_t end = at + added.size();
    // A recorded text that has its own ";" brings the boundary on that side with it, so the
    // neighbouring character does not matter there.
    const bool startsWhole = added.front() == ';' || at == 0 || list[at - 1] == ';';
    const bool endsWhole = added.back() == ';' || end == list.size() || list[end] == ';';
    if (!startsWhole || !endsWhole) continue;
    size_t from = at;
    size_t to = end;
    // Taking B from A;B;C starts at the ";" before it and leaves A;C. Taking A has no ";" before
    // it, so the one after goes and B;C is left. A text with its own ";" needs neither.
    if (added.front() != ';' && added.back() != ';') {
      if (from > 0) --from;
      else if (to < list.size()) ++to;
    }
    return list.substr(0, from) + list.substr(to);
  }
  return list;
}

// A profile value of any length; empty when missing.
std::string profileString(const char* section, const char* key, const char* file) {
  std::string buffer(512, '\0');
  for (;;) {
    // A cut result has a length of size - 1, or size - 2 when the key is null. With 512 bytes both
    // 511 and 510 lead to another round with 1024, and 509 is the longest taken as complete.
    DWORD length = GetPrivateProfileStringA(section, key, "", buffer.data(), static_cast<DWORD>(buffer.size()), file);
    // With a null key the result is a list of key names, each closed by a NUL. One more character
    // is kept so that the closing NUL belongs to the string: the walk in applyIniValue searches
    // for NULs, and a failed search would send it back to position 0.
    if (length + 2 < buffer.size()) return std::string(buffer.data(), length + (key == nullptr ? 1 : 0));
    buffer.resize(buffer.size() * 2);
  }
}

// Pairs CoInitialize with CoUninitialize on the same thread. It must be declared before the COM
// pointers that depend on it, so that they are released first.
class ComSession {
 public:
  // S_FALSE, for a thread already initialised, also counts as success and also needs its
  // CoUninitialize; a failed call must not get one.
  ComSession() : initialised(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComSession() {
    if (initialised) CoUninitialize();
  }
  ComSession(const ComSession&) = delete;
  ComSession& operator=(const ComSession&) = delete;
  const bool initialised;
};

template <class T>
struct Released {
  // A COM object counts its references and frees itself, so the pointer gives up its reference
  // instead of deleting.
  void operator()(T* object) const { object->Release(); }
};
template <class T>
using ComPointer = std::unique_ptr<T, Released<T>>;

// Both kinds of shortcut object write their own file through IPersistFile, which takes a wide
// path. A path that does not fit MAX_PATH with its terminator fails the conversion, and nothing is
// saved.
bool saveThrough(IUnknown* object, const char* linkPath) {
  IPersistFile* persist = nullptr;
  if (FAILED(object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) return false;
  ComPointer<IPersistFile> file(persist);
  WCHAR wide[MAX_PATH];
  return MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) > 0 && SUCCEEDED(file->Save(wide, TRUE));
}

}  // namespace

// Kind 1 sets the value, 2 appends it, 3 puts it in front. With A;B present and C added, kind 2
// writes A;B;C and records ";C", while kind 3 writes C;A;B and records "C;".
bool WinInstallEngine::applyEnvironmentVariable(const char* name, const char* value, int kind,
                                                const JournalRecorder& record, WizardUi* wizard, bool isPath) {
  const Variable current = readVariable(name);
  // A NONE record matches no branch of undoEnvironmentRecord, so undoing it changes nothing.
  if (kind < 1 || kind > 3) return record({"NONE"});
  // Folders are compared by identity, not spelling, so one already listed under another spelling
  // is not added twice. Kind 1 skips this test because it overwrites the list anyway.
  if (kind != 1 && current.exists && isPath && isDirectoryInList(value, current.value.c_str())) return record({"NONE"});
  std::string newValue = value;
  JournalPayload payload;
  if (!current.exists) {
    payload = kind == 1 ? JournalPayload{"CREATE", name} : JournalPayload{"ADD", name, value};
  } else if (kind == 1) {
    payload = {"REPLACE", name, current.value};
  } else {
    // The separator is part of the recorded text, so that undoing takes out exactly what was put
    // in.
    const std::string added = kind == 2 ? ";" + newValue : newValue + ";";
    newValue = kind == 2 ? current.value + added : added + current.value;
    payload = {"ADD", name, added};
  }
  // The record comes before the change: if it fails, the registry stays as it was. Keeping
  // current.type leaves a REG_EXPAND_SZ list expandable; as REG_SZ its %names% would stay plain
  // text.
  const bool written = record(payload) && writeVariable(name, newValue, current.type);
  const char* label = !current.exists ? (written ? "Create " : "FAILED to create ")
                      : kind == 1     ? (written ? "Replace " : "FAILED to replace")
                                      : (written ? "Add to " : "FAILED to add to");
  listLine(wizard, label + std::string(name));
  return written;
}

// Picks the undoing by the record's first field. A record without a name or with another first
// field has nothing to undo and counts as done.
bool WinInstallEngine::undoEnvironmentRecord(const JournalPayload& payload, WizardUi* wizard) {
  const std::string kind = fieldOf(payload, 0);
  const std::string name = fieldOf(payload, 1);
  if (name.empty()) return true;
  bool done;
  const char* label;
  if (startsWith(kind, "REPLACE")) {
    const Variable current = readVariable(name.c_str());
    // The journal holds no type, so the old text takes the type the variable has now, or REG_SZ if
    // it is gone.
    done = writeVariable(name, fieldOf(payload, 2), current.type);
    label = done ? "Restore " : "FAILED to restore ";
  } else if (startsWith(kind, "CREATE")) {
    done = deleteRegistryValue(HKEY_LOCAL_MACHINE, environmentKey, name.c_str());
    label = done ? "Remove " : "FAILED to remove ";
  } else if (startsWith(kind, "ADD")) {
    const Variable current = readVariable(name.c_str());
    // Works on the present list, so entries that others added since the installation stay. If the
    // added text is no longer there, the list is written back unchanged and counts as done; a
    // missing variable counts as a failure.
    done = current.exists && writeVariable(name, withoutEntries(current.value, fieldOf(payload, 2)), current.type);
    label = done ? "Erase from " : "FAILED to erase from ";
  } else {
    return true;
  }
  listLine(wizard, label + name);
  return done;
}

// Tells running programs, Explorer among them, to read the environment again. A window that does
// not answer holds this up for at most a second, and the outcome is not reported.
bool WinInstallEngine::broadcastEnvironmentChange() {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"), SMTO_ABORTIFHUNG,
                      1000, &result);
  return true;
}

bool WinInstallEngine::applyIniValue(const char* file, const char* section, const char* key, const char* value, int kind,
                                     const JournalRecorder& record, WizardUi* wizard, bool isPath) {
  // Other kinds write no record and count as success.
  if (kind != 1) return true;
  if (isPath) {
    const std::string keys = profileString(section, nullptr, file);
    // Steps from name to name through the NUL-separated list. If a key of the section already
    // names the same folder, under whatever key name, nothing is written.
    for (size_t start = 0; start < keys.size() && keys[start] != '\0'; start = keys.find('\0', start) + 1) {
      const std::string existing = profileString(section, keys.c_str() + start, file);
      if (!existing.empty() && isSameDirectory(existing.c_str(), value)) return record({"NONE"});
    }
  }
  const std::string current = profileString(section, key, file);
  // An empty value cannot be told from a missing key here, so both are recorded as CREATE.
  const bool replacing = !current.empty();
  // REPLACE records the old value, which undoing puts back. CREATE records the new one, which
  // tells undoIniRecord whether an empty reading means that the value is gone.
  const bool written = record({replacing ? "REPLACE" : "CREATE", file, section, key, replacing ? current : std::string(value)}) &&
                       WritePrivateProfileStringA(section, key, value, file);
  if (written) StopHook::passed("ini");
  const char* label = replacing ? (written ? "Replace " : "FAILED to replace ") : (written ? "Create " : "FAILED to create ");
  listLine(wizard, label + iniObject(section, key, file));
  return written;
}

bool WinInstallEngine::undoIniRecord(const JournalPayload& payload, WizardUi* wizard) {
  const std::string kind = fieldOf(payload, 0);
  const std::string file = fieldOf(payload, 1), section = fieldOf(payload, 2), key = fieldOf(payload, 3);
  bool done;
  const char* label;
  // A value the installation recorded but could not write needs nothing put back.
  const std::string current = profileString(section.c_str(), key.c_str(), file.c_str());
  if (startsWith(kind, "REPLACE")) {
    const std::string old = fieldOf(payload, 4);
    // If the old value is already there, because the write never happened or was undone before, no
    // write is needed.
    done = current == old || WritePrivateProfileStringA(section.c_str(), key.c_str(), old.c_str(), file.c_str());
    label = done ? "Restore " : "FAILED to restore ";
  } else if (startsWith(kind, "CREATE")) {
    // Nothing read where a non-empty value was recorded means there is nothing to remove. If the
    // recorded value was itself empty, the reading proves nothing and the key is deleted anyway.
    // The null value is what deletes it.
    done = (current.empty() && !fieldOf(payload, 4).empty()) ||
           WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, file.c_str());
    label = done ? "Remove " : "FAILED to remove ";
  } else {
    return true;
  }
  if (done) StopHook::passed("ini");
  listLine(wizard, label + iniObject(section, key, file));
  return done;
}

// Kind 1 links to a program or file, 2 to a web address, 3 to the product's uninstaller.
bool WinInstallEngine::createShortcut(int kind, const char* linkPath, const char* target, const char* description,
                                      const char* arguments, const char* startFolder, const JournalRecorder& record,
                                      WizardUi* wizard) {
  bool made = false;
  // Its undo deletes the link: one over a file of the user's would take that file with it.
  const bool free = GetFileAttributesA(linkPath) == INVALID_FILE_ATTRIBUTES;
  ComSession com;
  // The record is the last condition, so a refused shortcut leaves none, and it still precedes the
  // file itself.
  const bool recorded = free && com.initialised && kind >= 1 && kind <= 3 && record({"CREATE", linkPath});
  if (recorded && (kind == 1 || kind == 3)) {
    IShellLinkA* created = nullptr;
    std::string program, uninstallArguments;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&created)))) {
      ComPointer<IShellLinkA> link(created);
      bool set = SUCCEEDED(link->SetDescription(description));
      if (kind == 1) {
        set = set && SUCCEEDED(link->SetPath(target));
        if (arguments && *arguments) set = set && SUCCEEDED(link->SetArguments(arguments));
        if (startFolder && *startFolder) set = set && SUCCEEDED(link->SetWorkingDirectory(startFolder));
      } else {
        // Ignores target, arguments and startFolder: the link runs the same command as the
        // Uninstall entry.
        set = set && buildUninstallCommand(&program, &uninstallArguments) && SUCCEEDED(link->SetPath(program.c_str())) &&
              SUCCEEDED(link->SetArguments(uninstallArguments.c_str()));
      }
      // If a setting failed, the link is not saved half filled.
      made = set && saveThrough(link.get(), linkPath);
    }
  } else if (recorded && kind == 2) {
    IUniformResourceLocatorA* created = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorA,
                                   reinterpret_cast<void**>(&created)))) {
      ComPointer<IUniformResourceLocatorA> shortcut(created);
      // The flag lets the system add a missing scheme to the address.
      made = SUCCEEDED(shortcut->SetURL(target, IURL_SETURL_FL_GUESS_PROTOCOL)) && saveThrough(shortcut.get(), linkPath);
    }
  }
  if (made) StopHook::passed("shortcut");
  listLine(wizard, shortcutLine(made ? "Create " : "FAILED to create ", linkPath));
  return made;
}

// Deletes whatever stands at the path, relying on createShortcut to record only paths that were
// free. A link already gone gives false, so the uninstall driver tests for it first after a
// stopped run.
bool WinInstallEngine::undoShortcutRecord(const JournalPayload& payload, WizardUi* wizard) {
  if (!startsWith(fieldOf(payload, 0), "CREATE")) return true;
  const std::string path = fieldOf(payload, 1);
  const bool deleted = DeleteFileA(path.c_str());
  if (deleted) StopHook::passed("shortcut");
  listLine(wizard, shortcutLine(deleted ? "Remove " : "FAILED to remove ", path));
  return deleted;
}
