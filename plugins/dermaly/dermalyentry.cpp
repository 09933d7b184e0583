// dermaly's module entry: DllMain and the host's registration exports.
#include "kelofastsss.h"

#include "foundation/modulecontrols.h"

#include <windows.h>

#define DERMALY_EXPORT __attribute__((visibility("default")))

namespace {

HINSTANCE instance = nullptr;

}  // namespace

HINSTANCE dermalyInstance() { return instance; }

extern "C" {

// Keeps the module instance on every call; the first call readies the host's and the common controls.
DERMALY_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID) {
  instance = module;
  readyModuleControls(module);
  return TRUE;
}

DERMALY_EXPORT const char *LibDescription() { return "KeloFastSSS plugin"; }

DERMALY_EXPORT int LibNumberClasses() { return 1; }

DERMALY_EXPORT ClassDesc2 *LibClassDesc(int index) { return index == 0 ? GetKeloFastSSSDesc() : nullptr; }

// 0x23281500: host release 9000, plug-in API 21, SDK revision 0.
DERMALY_EXPORT ULONG LibVersion() { return 0x23281500; }
}
