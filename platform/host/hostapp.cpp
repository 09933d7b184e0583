#include "host/hostapp.h"

#include "host/coreinterface.h"
#include "host/notify.h"

#include <cstdlib>

int startHost(const char *pluginFolder) {
  if (pluginFolder == nullptr || *pluginFolder == '\0')
    pluginFolder = std::getenv("KELO_PLUGIN_DIR");
  int loaded = GetCOREInterface()->GetDllDir().LoadDllsFromDir(pluginFolder);
  if (loaded < 0)
    return -1;
  BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
  return loaded;
}

void shutDownHost() {
  BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
  GetCOREInterface()->GetDllDir().UnloadAllDlls();
}
