// Painting and scrolling of headless windows: invalidated areas become WM_PAINT messages of the
// window's thread (winmessage.h); BeginPaint hands out a device context whose drawing is recorded
// (wingdi.h); a window's own scroll bars keep their range, page and position.
#pragma once

#include "wintypes.h"

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

#define SB_HORZ 0
#define SB_VERT 1
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004

#define NULLREGION 1
#define SIMPLEREGION 2

typedef struct tagSCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;

// Adds rect (client coordinates; null: the whole client area) to the window's invalid area;
// the window's thread then gets WM_PAINT while the window is visible.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
// The invalid area's bounds; FALSE when nothing is invalid.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// Sends WM_PAINT at once when the window has an invalid area.
BOOL UpdateWindow(HWND window);
// Takes the invalid area into paint->rcPaint, validates the window, sends WM_ERASEBKGND when the
// area was invalidated with erase (fErase tells when that answered 0), and hands out the window's
// device context until EndPaint.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// Scrolls the client area (or scroll, clipped to clip) by dx, dy: the move is recorded on the
// window's drawing (wingdi.h) and, with SW_INVALIDATE, the uncovered strip is invalidated and
// returned in update. Answers SIMPLEREGION, or NULLREGION when nothing was uncovered.
int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN updateRegion,
                   LPRECT update, UINT flags);

// The window's horizontal (SB_HORZ) or vertical (SB_VERT) scroll bar. Set keeps the members
// that fMask names and then clamps the position into [nMin, nMax - max(nPage - 1, 0)]; it
// answers the position. Get fills the members that fMask names; FALSE for a bad window or bar.
int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);
