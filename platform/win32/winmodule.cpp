/*
 * Maps module calls onto the dynamic loader, with dlopen handles as module handles and null for
 * the main program. GetModuleHandleA turns a name into candidate file names and matches them
 * against the loaded objects, while GetProcAddress and findModuleResource share one symbol
 * look-up. A resource is found by scanning a table that the module exports as a symbol. Failures
 * are reported through the last error.
 */
#include "winmodule.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <string>
#include <vector>

#include "winerror.h"
#include "wintrace.h"
#include "winwindowdata.h"

namespace {

bool endsWithNoCase(const std::string& text, const char* tail) {
  const std::string::size_type n = std::char_traits<char>::length(tail);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

// The file names that a module name stands for on this platform.
std::vector<std::string> fileNamesOf(std::string name) {
  // "foo" gives "foo.dll" and then also "foo.so", while "foo.exe" stays the only candidate.
  if (name.find('.') == std::string::npos) name += ".dll";
  std::vector<std::string> names = {name};
  if (endsWithNoCase(name, ".dll")) names.push_back(name.substr(0, name.size() - 4) + ".so");
  return names;
}

struct LoadedSearch {
  std::vector<std::string> names;
  std::string path;
};

// Stops at the first loaded object whose file name is one of the search's names.
int findLoaded(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<LoadedSearch*>(data);
  const std::string path = info->dlpi_name ? info->dlpi_name : "";
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  const std::string file = path.substr(path.find_last_of('/') + 1);
  for (const std::string& name : search->names)
    if (!file.empty() && strcasecmp(file.c_str(), name.c_str()) == 0) {
      search->path = path;
      return 1;
    }
  return 0;
}

// The address of symbol in module, null standing for the main program.
void* moduleSymbol(HMODULE module, const char* symbol) {
  void* handle = module != nullptr ? static_cast<void*>(module) : dlopen(nullptr, RTLD_LAZY);
  void* address = symbol != nullptr ? dlsym(handle, symbol) : nullptr;
  // Gives back only the reference taken above; a handle passed in by the caller keeps its count.
  if (module == nullptr) dlclose(handle);
  return address;
}

}  // namespace

BOOL DisableThreadLibraryCalls(HMODULE) {
  kwin32::traceCall("DisableThreadLibraryCalls");
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  char path[PATH_MAX];
  const ssize_t length = module == nullptr ? readlink("/proc/self/exe", path, sizeof(path)) : -1;
  // readlink adds no terminator and cuts silently, so a length that fills the buffer may mean a
  // cut path and counts as failure.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One byte is kept for the terminator: a 10-character path with size 5 copies 4 characters and
  // returns 5.
  const DWORD copied = std::min(static_cast<DWORD>(length), size - 1);
  std::memcpy(buffer, path, copied);
  buffer[copied] = '\0';
  if (copied < static_cast<DWORD>(length)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return copied;
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) return nullptr;
  LoadedSearch search{fileNamesOf(name), std::string()};
  dl_iterate_phdr(findLoaded, &search);
  // RTLD_NOLOAD gives null instead of loading the module again if it was unloaded after the scan.
  void* handle = search.path.empty() ? nullptr : dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The look-up took a load count of its own; the module's loader keeps it loaded.
  dlclose(handle);
  return static_cast<HMODULE>(handle);
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr || strcasecmp(name, "riched20.dll") != 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  kwin32::registerRichEditClass();
  // Opened on the first successful call only, so later calls return the same handle without adding
  // references.
  static void* handle = dlopen(nullptr, RTLD_LAZY);
  return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  void* address = moduleSymbol(module, name);
  if (address == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(address);
}

namespace kwin32 {

const ModuleResource* findModuleResource(HMODULE module, WORD type, WORD id) {
  auto* table = static_cast<const ModuleResourceTable*>(moduleSymbol(module, resourceTableSymbol));
  if (table == nullptr || table->entries == nullptr || table->count <= 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  for (int i = 0; i < table->count; ++i) {
    const ModuleResource& entry = table->entries[i];
    // An entry without data is skipped, so a later one with the same type and id can still match.
    if (entry.type == type && entry.id == id && entry.data != nullptr) return &entry;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

}  // namespace kwin32
