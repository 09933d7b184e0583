// lensik's module entry: DllMain and the host's registration exports.
#include "physicalcameraclassdesc.h"

#include "foundation/modulecontrols.h"

#include <windows.h>

#define LENSIK_EXPORT __attribute__((visibility("default")))

extern "C" {

// Keeps the module handle on every call; the first call sets up the host's and the common
// controls.
LENSIK_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID) {
  lensik::setLensikInstance(module);
  readyModuleControls(module);
  return TRUE;
}

LENSIK_EXPORT const char* LibDescription() { return "Kelo SDK KeloPhysicalCamera example"; }

LENSIK_EXPORT int LibNumberClasses() { return 1; }

LENSIK_EXPORT ClassDesc2* LibClassDesc(int index) { return index == 0 ? lensik::physicalCameraClassDesc() : nullptr; }

// 0x23281500: host release 9000, plug-in API 21, SDK revision 0.
LENSIK_EXPORT ULONG LibVersion() { return 0x23281500; }
}
