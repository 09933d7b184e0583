// The instance handle of quilmar's module, through which its code loads the module's resources.
#pragma once

#include <windows.h>

// Null before the module entry's first attach, and in programs that link quilmar's code without
// loading the module (their resource loads then search the program itself).
HINSTANCE moduleInstance();
// Called by the module entry at attach.
void setModuleInstance(HINSTANCE instance);
