// tintmask's module entry: DllMain and the host's registration exports.
#include "tintmaskdesc.h"
#include "tintmaskresources.h"

#include "foundation/modulecontrols.h"

#include <windows.h>

#define TINTMASK_EXPORT __attribute__((visibility("default")))

namespace {

HINSTANCE instance = nullptr;
char description[256];

}  // namespace

HINSTANCE tintmaskInstance() { return instance; }

extern "C" {

// Every call keeps the module handle; the first also sets up the host's and the common controls.
TINTMASK_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID) {
  instance = module;
  readyModuleControls(module);
  return TRUE;
}

// The description string; null before the module handle is known or without the string.
TINTMASK_EXPORT const char* LibDescription() {
  if (!instance) return nullptr;
  return LoadStringA(instance, tintmask::descriptionStringId, description, sizeof description) > 0 ? description
                                                                                                   : nullptr;
}

TINTMASK_EXPORT int LibNumberClasses() { return 1; }

TINTMASK_EXPORT ClassDesc2* LibClassDesc(int index) { return index == 0 ? tintMaskDesc() : nullptr; }

// 0x23281500: host release 9000, plug-in API 21, SDK revision 0.
TINTMASK_EXPORT ULONG LibVersion() { return 0x23281500; }
}
