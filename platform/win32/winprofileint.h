// Integer values of private profile (.ini) files (winprofile.h).
#pragma once

#include "wintypes.h"

// The key's value read as a decimal integer (an optional sign, then the digits up to the first
// other character; 0 without digits), or def when the file, section or key is missing.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR file);
