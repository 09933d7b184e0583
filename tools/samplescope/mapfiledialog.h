// The open and save dialogs for irradiance-map files.
#pragma once

#include "wintypes.h"

// Asks for a .klmap file into fileName (512 bytes, kept on Cancel); the file must exist, also when
// saving, which so picks a file to overwrite. false for Cancel.
bool chooseMapFile(HWND owner, const char* title, bool save, char (&fileName)[512]);
