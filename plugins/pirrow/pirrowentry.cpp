// pirrow's module entry: DllMain and the host's registration exports.
#include "klimgio.h"

#include <windows.h>

#define PIRROW_EXPORT __attribute__((visibility("default")))

namespace {

HINSTANCE instance = nullptr;

} // namespace

HINSTANCE pirrowInstance() { return instance; }

extern "C" {

// Attach keeps the instance and refuses a second attach while one is kept; detach forgets it.
PIRROW_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (instance != nullptr) return FALSE;
    instance = module;
  } else if (reason == DLL_PROCESS_DETACH) {
    instance = nullptr;
  }
  return TRUE;
}

PIRROW_EXPORT const char *LibDescription() { return "Kelo image format I/O (Tanzo Group)"; }

PIRROW_EXPORT int LibNumberClasses() { return 1; }

PIRROW_EXPORT ClassDesc2 *LibClassDesc(int index) { return index == 0 ? klimgIODesc() : nullptr; }

// 0x23281500: host release 9000, plug-in API 21, SDK revision 0.
PIRROW_EXPORT ULONG LibVersion() { return 0x23281500; }

// The host may put off loading the module until one of its classes is needed.
PIRROW_EXPORT ULONG CanAutoDefer() { return 1; }
}
