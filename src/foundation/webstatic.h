// The hyperlink control's window class "TanzoWebStatic".
#pragma once

#include <windows.h>

// Registers the class for instance (style 0, procedure webStaticProc, no cursor, background
// or menu); the class atom, or 0 when the class exists already.
ATOM registerWebStaticClass(HINSTANCE instance);
// Unregisters the class of instance; FALSE when it was not registered.
BOOL unregisterWebStaticClass(HINSTANCE instance);
// The class's window procedure.
LRESULT CALLBACK webStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
