// What the companion plug-ins' DllMain does on its first call: ready the controls their dialogs use.
#pragma once

#include "host/customcontrols.h"

#include <windows.h>

// On the module's first call: registers the host's custom controls and the common controls of
// mask for module. Later calls do nothing. Each module keeps its own flag (inline functions stay
// inside the module that builds them).
inline void readyModuleControls(HINSTANCE module, DWORD mask = 0xFFFFFFFF) {
  static bool ready = false;
  if (ready) return;
  ready = true;
  InitCustomControls(module);
  const INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), mask};
  InitCommonControlsEx(&init);
}
