// Headless windows: a window is a handle with the procedure of its class and the thread that
// created it, whose message queue receives what is posted to it (winmessage.h). Creation and
// destruction send no messages yet.
#pragma once

#include "winuser.h"
#include "wintypes.h"

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif

// A window of the class registered for instance under className, owned by the calling thread.
// Position, size, styles, parent, menu and param are accepted and not kept. Null with
// ERROR_CLASS_DOES_NOT_EXIST when the instance has no such class.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle that is not a live window.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

namespace kwin32 {

// The procedure and creating thread of a live window; false when window is not one.
bool findWindow(HWND window, WNDPROC* procedure, DWORD* thread);

}  // namespace kwin32
