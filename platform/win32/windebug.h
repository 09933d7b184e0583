// Debugger output. There is no debugger: the text goes to a capture that tests read
// (winhooks.h), and also to stderr when the environment variable KELO_DEBUG_OUTPUT is "1".
#pragma once

#include "wintypes.h"

void OutputDebugStringA(LPCSTR text);
