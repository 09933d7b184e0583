#include "host/dlldir.h"

#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/logsys.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

typedef BOOL (*DllMainProc)(HINSTANCE, DWORD, LPVOID);
typedef const char *(*LibDescriptionProc)();
typedef int (*LibNumberClassesProc)();
typedef ClassDesc2 *(*LibClassDescProc)(int);
typedef ULONG (*LibVersionProc)();

void logFailure(const char *path, const char *reason) {
  GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, FALSE, "Plug-in loading",
                                      "Plug-in \"%s\" not loaded: %s\n", path, reason);
}

template <class Proc> Proc entryPoint(void *handle, const char *name) {
  return reinterpret_cast<Proc>(dlsym(handle, name));
}

// Detaches an attached module and unloads it.
void unload(void *handle) {
  if (auto dllMain = entryPoint<DllMainProc>(handle, "DllMain"))
    dllMain(static_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
  dlclose(handle);
}

} // namespace

int DllDir::LoadDllsFromDir(const char *folder) {
  std::error_code error;
  if (folder == nullptr || !std::filesystem::is_directory(folder, error))
    return -1;
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && entry.path().extension() == ".so")
      files.push_back(entry.path());
  if (error)
    return -1;
  std::sort(files.begin(), files.end());
  int loaded = 0;
  for (const auto &file : files)
    if (LoadDll(file.c_str()))
      ++loaded;
  return loaded;
}

bool DllDir::LoadDll(const char *path) {
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    logFailure(path, dlerror());
    return false;
  }
  // A module loaded before is attached already: only the extra dlopen count is dropped.
  if (std::any_of(dlls_.begin(), dlls_.end(),
                  [&](const DllDesc &d) { return d.handle_ == handle; })) {
    logFailure(path, "the module is loaded already");
    dlclose(handle);
    return false;
  }
  // Like the platform's loader, the attach comes first; a refused attach is followed by a
  // detach.
  auto dllMain = entryPoint<DllMainProc>(handle, "DllMain");
  if (dllMain && !dllMain(static_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
    dllMain(static_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
    logFailure(path, "DllMain refused the attach");
    dlclose(handle);
    return false;
  }
  auto description = entryPoint<LibDescriptionProc>(handle, "LibDescription");
  auto numberClasses = entryPoint<LibNumberClassesProc>(handle, "LibNumberClasses");
  auto classDesc = entryPoint<LibClassDescProc>(handle, "LibClassDesc");
  auto version = entryPoint<LibVersionProc>(handle, "LibVersion");
  if (!description || !numberClasses || !classDesc || !version) {
    logFailure(path, "a Lib entry point is missing");
    unload(handle);
    return false;
  }
  ULONG versionWord = version();
  if (((versionWord >> 8) & 0xFF) != HOST_PLUGIN_API) {
    logFailure(path, "the plug-in was built for another host version");
    unload(handle);
    return false;
  }

  DllDesc dll;
  dll.path_ = path;
  dll.handle_ = static_cast<HMODULE>(handle);
  const char *text = description();
  dll.description_ = text != nullptr ? text : "";
  dll.version_ = versionWord;
  int count = numberClasses();
  for (int i = 0; i < count; ++i) {
    ClassDesc2 *cd = classDesc(i);
    if (cd == nullptr)
      continue;
    dll.classes_.push_back(cd);
    classDir_.AddClass(cd, dll.handle_);
  }
  dlls_.push_back(std::move(dll));
  return true;
}

void DllDir::UnloadAllDlls() {
  while (!dlls_.empty()) {
    HMODULE handle = dlls_.back().handle_;
    classDir_.RemoveModuleClasses(handle);
    dlls_.pop_back();
    unload(handle);
  }
}
