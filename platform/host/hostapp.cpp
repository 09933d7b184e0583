#include "host/hostapp.h"

#include "host/bitmaptex.h"
#include "host/coreinterface.h"
#include "host/mainwindow.h"
#include "host/multimtl.h"
#include "host/notify.h"
#include "host/pbbitmap.h"
#include "host/stdmat.h"
#include "host/uvgen.h"

#include <cstdlib>

namespace {

// The classes of the host program itself; they join the class directory without a module.
ClassDesc2 *(*const hostClasses[])() = {GetStdMatDesc, GetBitmapTexDesc, GetMultiMtlDesc, GetUVGenDesc, GetPBBitmapDesc};

} // namespace

int startHost(const char *pluginFolder) {
  if (pluginFolder == nullptr || *pluginFolder == '\0')
    pluginFolder = std::getenv("KELO_PLUGIN_DIR");
  createHostMainWindow();
  DllDir &dlls = GetCOREInterface()->GetDllDir();
  for (auto hostClass : hostClasses)
    dlls.ClassDir().AddClass(hostClass(), nullptr);
  int loaded = dlls.LoadDllsFromDir(pluginFolder);
  if (loaded < 0) {
    dlls.ClassDir().RemoveModuleClasses(nullptr);
    destroyHostMainWindow();
    return -1;
  }
  BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
  return loaded;
}

void shutDownHost() {
  BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
  DllDir &dlls = GetCOREInterface()->GetDllDir();
  dlls.UnloadAllDlls();
  dlls.ClassDir().RemoveModuleClasses(nullptr);
  destroyHostMainWindow();
}
