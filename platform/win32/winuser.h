// Window classes, the default window procedure, string resources and cursors. Windows are
// headless; class registration, cursor loads and destruction are traced (wintrace.h).
#pragma once

#include "winmodule.h"
#include "wintypes.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;
typedef WNDCLASSEXA WNDCLASSEX;

#ifndef ERROR_INVALID_CURSOR_HANDLE
#define ERROR_INVALID_CURSOR_HANDLE 1402L
#endif
#ifndef ERROR_CLASS_ALREADY_EXISTS
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#endif
#ifndef ERROR_CLASS_DOES_NOT_EXIST
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#endif

#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define CS_OWNDC 0x0020

// Registers a class per (instance, name); 0 when cbSize is wrong, the name or procedure is
// missing, or the instance already has a class of that name. Names compare without case.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
inline ATOM RegisterClassEx(const WNDCLASSEXA* windowClass) {
  return RegisterClassExA(windowClass);
}
namespace kwin32 {

// RegisterClassExA without the trace, for the classes the platform itself brings (standard
// controls, dialogs, the host's custom controls).
ATOM registerPlatformClass(const WNDCLASSEXA* windowClass);

}  // namespace kwin32

// FALSE when the instance has no class of that name.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// Fills info (cbSize must be set) with the registered class; FALSE when there is none.
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, LPWNDCLASSEXA info);

// Default processing (winwindow.cpp): WM_NCCREATE answers TRUE; text messages keep the window's
// text; WM_CLOSE destroys the window; WM_PAINT validates it; WM_WINDOWPOSCHANGED sends WM_SIZE
// and WM_MOVE; everything else answers 0.
LRESULT CALLBACK DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Copies string resource id of the module into buffer: at most bufferMax - 1 characters and a
// terminator. Returns the characters copied, 0 when the string is missing or empty, buffer is
// null or bufferMax < 1.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

// A cursor: with an instance, its cursor group resource of that integer id (a new handle per
// load); without one, a standard cursor (IDC_ARROW and the other system ids). Null when there
// is no such cursor.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
inline HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) { return LoadCursorA(instance, name); }
// Frees a cursor loaded from a module; FALSE for any other handle (standard cursors stay).
BOOL DestroyCursor(HCURSOR cursor);
