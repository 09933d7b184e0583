// The instance handle of the fur plug-in's module, through which its class descriptor and
// string loader reach the module's resources.
#pragma once

#include <windows.h>

// Null until the module entry stores it.
HINSTANCE tuffelInstance();
void setTuffelInstance(HINSTANCE instance);
