// Headless windows: a window is an object with a class, a procedure, a rectangle, a text, styles,
// a parent (child windows) or owner (top-level windows), children, user data, extra bytes,
// enabled and visible states and the thread that created it, whose message queue serves it
// (winmessage.h). Windows have no frame: the client area is the whole window. Top-level
// rectangles are screen coordinates; a child's rectangle is in its parent's client coordinates.
#pragma once

#include "winuser.h"
#include "wintypes.h"

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NOTIFY 0x004E

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define SC_CLOSE 0xF060
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_MBUTTON 0x0010

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_TOOLWINDOW 0x00000080L
#define CW_USEDEFAULT ((int)0x80000000)

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWNA 8

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define HWND_TOP ((HWND)0)

#define SIZE_RESTORED 0

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;
typedef CREATESTRUCTA CREATESTRUCT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

// A window of the class registered under className for instance, else for the main program
// (the stand-in's standard controls and global classes live there), owned by the calling
// thread. CW_USEDEFAULT places a top-level window at (0, 0). A child's menu is its control id.
// Sends WM_NCCREATE and WM_CREATE with a CREATESTRUCTA holding param; FALSE from the first or
// -1 from the second destroys the window and gives null. Null with ERROR_CLASS_DOES_NOT_EXIST
// when there is no such class, ERROR_INVALID_WINDOW_HANDLE for a dead parent.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY to the window, then to its children and owned windows, then WM_NCDESTROY
// (children first) and frees them all. FALSE with ERROR_INVALID_WINDOW_HANDLE for a dead
// handle, ERROR_ACCESS_DENIED from a thread other than the window's.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// GWLP_ indices and non-negative offsets into the class's extra bytes (cbWndExtra; a dialog
// keeps DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER there). Set returns the previous value;
// 0 with ERROR_INVALID_INDEX for an offset past the extra bytes.
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
// Calls procedure directly: subclassing procedures chain through it.
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Text through WM_SETTEXT and WM_GETTEXT, so controls see the change.
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int bufferMax);
int GetWindowTextLengthA(HWND window);

// Shows or hides (WM_SHOWWINDOW when the state changes); answers whether it was visible.
BOOL ShowWindow(HWND window, int command);
// True when the window and all its parents have WS_VISIBLE.
BOOL IsWindowVisible(HWND window);
// Sends WM_ENABLE when the state changes; answers whether the window was disabled.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

BOOL GetClientRect(HWND window, LPRECT rect);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
// x, y are in the parent's client coordinates (screen for top-level windows). Sends
// WM_WINDOWPOSCHANGED, whose default handling sends WM_SIZE and WM_MOVE.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// The parent of a child, the owner of a top-level window.
HWND GetParent(HWND window);
BOOL IsChild(HWND parent, HWND window);
// The first child of dialog (or any window) with that control id; null when none.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// Siblings in creation order (GW_HWNDNEXT, GW_HWNDPREV), the first child, or the owner.
HWND GetWindow(HWND window, UINT command);
// The child under a client point of parent, topmost (last created) first; parent when none.
HWND ChildWindowFromPoint(HWND parent, POINT point);
int GetClassNameA(HWND window, LPSTR buffer, int bufferMax);

// One focus and one active window for the whole process (there is one user). SetFocus sends
// WM_KILLFOCUS to the old and WM_SETFOCUS to the new window; SetActiveWindow sends WM_ACTIVATE
// with WA_INACTIVE and WA_ACTIVE. Both answer the previous window.
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);

// The current cursor, recorded; answers the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);

// One capture for the whole process: the window that the mouse is captured to. SetCapture answers
// the previous one (and keeps it for a dead window); a destroyed window loses the capture.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
// Windows have no frame or menu bar area: the rectangle stays as it is.
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL hasMenu);
// The menu bar a top-level window was created with; null for a child.
HMENU GetMenu(HWND window);

namespace kwin32 {

// The procedure and creating thread of a live window; false when window is not one.
bool findWindow(HWND window, WNDPROC* procedure, DWORD* thread);

}  // namespace kwin32
