// azurel's module entry: DllMain and the host's registration exports.
#include "azurel/azurelmodule.h"
#include "azurel/kelosky.h"
#include "azurel/kelosun.h"
#include "foundation/modulecontrols.h"

#define AZUREL_EXPORT __attribute__((visibility("default")))

namespace {

HINSTANCE instance = nullptr;

} // namespace

HINSTANCE azurelInstance() { return instance; }

extern "C" {

// Keeps the handle on every call; the first also readies the host's and the common controls.
AZUREL_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID) {
  instance = module;
  readyModuleControls(module);
  return TRUE;
}

AZUREL_EXPORT const char* LibDescription() { return "Kelo physical sky"; }

AZUREL_EXPORT int LibNumberClasses() { return 2; }

AZUREL_EXPORT ClassDesc2* LibClassDesc(int index) {
  if (index == 0) return GetKeloSunDesc();
  if (index == 1) return GetKeloSkyDesc();
  return nullptr;
}

// 0x23281500: host release 9000, plug-in API 21, SDK revision 0.
AZUREL_EXPORT ULONG LibVersion() { return 0x23281500; }
}
