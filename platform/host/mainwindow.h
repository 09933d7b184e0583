// The headless host's main window: a real, hidden window that plug-ins own windows by, subclass
// and send messages to (Interface::GetMainHWnd).
#pragma once

#include <windows.h>

// Makes the window on the calling thread once and hands it to the core interface; later calls
// answer the same window.
HWND createHostMainWindow();
// Destroys it and clears the core interface's main window.
void destroyHostMainWindow();
