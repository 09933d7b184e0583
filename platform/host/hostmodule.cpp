/*
 * Asks dladdr where this very function was loaded from, joins that folder with the file name for
 * dlopen, and logs and returns null at the first step that fails.
 */
#include "host/hostmodule.h"

#include "host/coreinterface.h"
#include "host/logsys.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

void *hostModuleEntry(const char *fileName, const char *entry, const char *title) {
  LogSys *log = GetCOREInterface()->Log();
  Dl_info self{};
  if (dladdr(reinterpret_cast<void *>(&hostModuleEntry), &self) == 0 || self.dli_fname == nullptr) {
    log->LogEntry(SYSLOG_ERROR, FALSE, title, "Cannot load %s: the host library's folder is not known\n", fileName);
    return nullptr;
  }
  const std::string path = (std::filesystem::path(self.dli_fname).parent_path() / fileName).string();
  // RTLD_NOW makes an unresolved function fail here, where dlerror can still be logged, rather
  // than at its first call.
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    log->LogEntry(SYSLOG_ERROR, FALSE, title, "Cannot load %s: %s\n", path.c_str(), dlerror());
    return nullptr;
  }
  void *address = dlsym(module, entry);
  if (address == nullptr)
    log->LogEntry(SYSLOG_ERROR, FALSE, title, "%s has no entry %s\n", path.c_str(), entry);
  return address;
}
