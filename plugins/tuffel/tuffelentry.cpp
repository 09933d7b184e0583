// tuffel's module entry: DllMain, the host's registration exports and the module's resources.
#include "furstrings.h"
#include "kelofurdesc.h"
#include "tuffelinstance.h"

#include "foundation/modulecontrols.h"

#include <windows.h>

#define TUFFEL_EXPORT __attribute__((visibility("default")))

extern "C" {

// Stores the instance at every call, whatever the reason; the first call registers the controls.
// Nothing is undone on unload.
TUFFEL_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID) {
  setTuffelInstance(module);
  readyModuleControls(module, ICC_WIN95_CLASSES);
  return TRUE;
}

// Null before the entry has stored the instance.
TUFFEL_EXPORT const char *LibDescription() { return fur::getResourceString(fur::descriptionStringId); }

TUFFEL_EXPORT int LibNumberClasses() { return 1; }

TUFFEL_EXPORT ClassDesc2 *LibClassDesc(int index) { return index == 0 ? GetKeloFurDesc() : nullptr; }

// 0x23281500: host release 9000, plug-in API 21, SDK revision 0.
TUFFEL_EXPORT ULONG LibVersion() { return 0x23281500; }
}

// The module's strings and rollout templates, found by the platform's resource loaders through
// the module handle.
KWIN32_MODULE_RESOURCE_TABLE = {fur::furResourceCount, fur::furResources};
