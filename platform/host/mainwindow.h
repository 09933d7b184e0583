// The headless host's main window: a real, hidden window that plug-ins own windows by, subclass
// and send messages to (Interface::GetMainHWnd).
#pragma once

#include <windows.h>

#include <functional>

// What the host does for messages that the core sends its main window (a render server's jobs):
// true when it handled the message, with its answer.
using MainWindowHandler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &answer)>;
// Sets the handler (an empty one: none); the main window's own procedure asks it first.
void setMainWindowHandler(MainWindowHandler handler);

// Makes the window on the calling thread once and hands it to the core interface; later calls
// answer the same window.
HWND createHostMainWindow();
// Destroys it and clears the core interface's main window.
void destroyHostMainWindow();
