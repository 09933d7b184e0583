// The host main window of a render server: subclassed so that the transport's thread can have
// the host's main thread load a received scene.
#pragma once

#include <windows.h>

// Loads the scene file whose path is lParam, without redraw; answers the load's result.
constexpr UINT serverLoadSceneMessage = 17699;

// Replaces the host main window's procedure by the server's unless it is installed already,
// keeping the previous one.
void installMainWindowHook();
// Puts the previous procedure back while the server's is the current one.
void removeMainWindowHook();
// The server's procedure: serverLoadSceneMessage, every other message to the previous procedure.
LRESULT CALLBACK serverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
