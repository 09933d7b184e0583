/*
 * Answers questions about running processes from the /proc folder: numeric folder names are the
 * process identifiers, and the exe link of each names its program file. OpenProcess wraps an
 * identifier in a ProcessQuery behind a handle, which the module functions look up again.
 */
#include "winpsapi.h"

#include "winerror.h"
#include "winobject.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Holds the number alone and keeps nothing of the process itself, so the program is looked up anew
// at each name query.
class ProcessQuery : public kwin32::Object {
 public:
  explicit ProcessQuery(DWORD id) : id(id) {}
  const DWORD id;
};

// The program file of a process; empty when it has ended or may not be inspected.
std::string programOf(DWORD id) {
  std::string link = "/proc/" + std::to_string(id) + "/exe";
  char target[4096];
  // readlink adds no terminator, so the string is built from the length it answers.
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return "";
  std::string path(target, static_cast<size_t>(length));
  // Linux appends this to the link when the program file was removed while running; it is cut off
  // so that the name stays the program's own.
  static const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

// Stands for the program's module: the place programs are loaded at.
const HMODULE programModule = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x400000));

}  // namespace

BOOL EnumProcesses(DWORD* identifiers, DWORD size, LPDWORD needed) {
  if (identifiers == nullptr || needed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD count = 0;
  // Whole identifiers only: 10 bytes have room for 2.
  const DWORD room = size / sizeof(DWORD);
  if (DIR* folder = opendir("/proc")) {
    while (dirent* entry = readdir(folder)) {
      // A full array ends the listing without an error, so needed equal to the room given may mean
      // that more processes run.
      if (count == room) break;
      const char* name = entry->d_name;
      // Entries such as "self" or "meminfo" are not processes.
      if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
      identifiers[count++] = static_cast<DWORD>(std::stoul(name));
    }
    closedir(folder);
  }
  *needed = count * static_cast<DWORD>(sizeof(DWORD));
  return TRUE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  std::string folder = "/proc/" + std::to_string(processId);
  if (processId == 0 || access(folder.c_str(), F_OK) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Tested after existence, so that a process that does not run and one that may not be inspected
  // get different errors.
  if (programOf(processId).empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return kwin32::insertHandle(std::make_shared<ProcessQuery>(processId));
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, LPDWORD needed) {
  auto query = kwin32::lookupHandleAs<ProcessQuery>(process);
  if (!query || needed == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A null or too small array is not an error; needed still tells the bytes required.
  if (modules != nullptr && size >= sizeof(HMODULE)) modules[0] = programModule;
  *needed = sizeof(HMODULE);
  return TRUE;
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE, LPSTR name, DWORD size) {
  auto query = kwin32::lookupHandleAs<ProcessQuery>(process);
  if (!query || name == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::string program = programOf(query->id);
  if (program.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // "/usr/bin/cat" gives "cat"; without a slash, npos + 1 is 0 and the whole text stays.
  std::string base = program.substr(program.find_last_of('/') + 1);
  size_t length = std::min<size_t>(base.size(), size - 1);
  std::memcpy(name, base.data(), length);
  name[length] = '\0';
  return static_cast<DWORD>(length);
}
