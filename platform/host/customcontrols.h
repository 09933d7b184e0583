// The host's custom controls (spinners, colour swatches, custom buttons and edits).
#pragma once

#include <windows.h>

// Registers the custom control classes for a module; traced as "InitCustomControls" (the
// controls are headless, so there is nothing else to set up).
void InitCustomControls(HINSTANCE instance);
