// The module handle of azurel, kept by its DLL entry.
#pragma once

#include <windows.h>

HINSTANCE azurelInstance();
