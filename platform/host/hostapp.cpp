/*
 * Starts and stops the host around its plug-ins. startHost builds the window, then the class
 * directory, then the plug-ins; shutDownHost announces the end first and then takes these down in
 * reverse.
 */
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

// NOTIFY_SYSTEM_SHUTDOWN went out since the host started.
bool shutDownNotified = false;

} // namespace

int startHost(const char *pluginFolder) {
  if (pluginFolder == nullptr || *pluginFolder == '\0')
    pluginFolder = std::getenv("KELO_PLUGIN_DIR");
  createHostMainWindow();
  DllDir &dlls = GetCOREInterface()->GetDllDir();
  // The null module marks these as the host's own, which is how RemoveModuleClasses(nullptr) finds
  // them later.
  for (auto hostClass : hostClasses)
    dlls.ClassDir().AddClass(hostClass(), nullptr);
  int loaded = dlls.LoadDllsFromDir(pluginFolder);
  if (loaded < 0) {
    // A failed start undoes the registration and the window.
    dlls.ClassDir().RemoveModuleClasses(nullptr);
    destroyHostMainWindow();
    return -1;
  }
  shutDownNotified = false;
  BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
  return loaded;
}

void notifyHostShutDown() {
  if (shutDownNotified)
    return;
  // Set before broadcasting, so a listener that calls back in does not trigger a second broadcast.
  shutDownNotified = true;
  BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
}

void shutDownHost() {
  notifyHostShutDown();
  DllDir &dlls = GetCOREInterface()->GetDllDir();
  dlls.UnloadAllDlls();
  dlls.ClassDir().RemoveModuleClasses(nullptr);
  destroyHostMainWindow();
}
