/*
 * Keeps the invalid rectangle and the scroll bar state of each window, both stored in WindowData
 * and guarded by windowMutex(). InvalidateRect grows the rectangle, windowNeedingPaint finds a
 * visible window that has one, and BeginPaint takes it and leaves it empty. ScrollWindowEx feeds
 * the strip it uncovers back into InvalidateRect. The mutex is not recursive, so it is released
 * before messages are sent, threads are woken or another function here that locks it is called.
 */
#include "winpaint.h"

#include "winerror.h"
#include "wingdi.h"
#include "wingdidata.h"
#include "winmessage.h"
#include "winthread.h"
#include "winwindow.h"
#include "winwindowdata.h"

#include <algorithm>

namespace {

// The window's size moved to the origin: a rect of {10, 20, 110, 70} gives {0, 0, 100, 50}.
RECT clientRectOf(const kwin32::WindowData& data) {
  return RECT{0, 0, data.rect.right - data.rect.left, data.rect.bottom - data.rect.top};
}

// Rectangles that do not meet give an inverted result: {0, 0, 10, 10} and {20, 0, 30, 10} give
// left 20 and right 10. Callers have to test for that before they use it as an area.
RECT intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// Climbs from a child to its parents, since one hidden ancestor hides everything below it. The
// first window without WS_CHILD ends the climb; a parent that no longer exists counts as not
// visible. The caller holds windowMutex().
bool visibleLocked(const kwin32::WindowData* data) {
  while (data != nullptr) {
    if (!(data->style & WS_VISIBLE)) return false;
    if (!(data->style & WS_CHILD)) return true;
    data = kwin32::lockedWindow(data->parent);
  }
  return false;
}

}  // namespace

namespace kwin32 {

HWND windowNeedingPaint(DWORD thread, HWND window) {
  std::vector<HWND> candidates;
  // Gathered before the mutex is taken, so a window may be gone by the time the loop reaches it;
  // the null test there covers this.
  if (window == nullptr) candidates = windowsOfThread(thread);
  std::lock_guard<std::mutex> lock(windowMutex());
  if (window != nullptr) {
    WindowData* data = lockedWindow(window);
    if (data == nullptr) return nullptr;
    // The window comes ahead of its children, and the loop returns the first match, so a parent is
    // painted before them.
    candidates.push_back(window);
    candidates.insert(candidates.end(), data->children.begin(), data->children.end());
  }
  for (HWND candidate : candidates) {
    WindowData* data = lockedWindow(candidate);
    if (data && data->thread == thread && !isRectEmpty(data->invalid) && visibleLocked(data)) return candidate;
  }
  return nullptr;
}

}  // namespace kwin32

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  DWORD thread = 0;
  {
    std::lock_guard<std::mutex> lock(kwin32::windowMutex());
    kwin32::WindowData* data = kwin32::lockedWindow(window);
    if (data == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only the part inside the client area counts: in a 100 by 50 window {90, 40, 200, 200}
    // becomes {90, 40, 100, 50}. A rectangle wholly outside succeeds and changes nothing.
    RECT area = intersect(rect ? *rect : clientRectOf(*data), clientRectOf(*data));
    if (kwin32::isRectEmpty(area)) return TRUE;
    data->invalid = kwin32::unionRect(data->invalid, area);
    // Once asked for, the erase stays due until BeginPaint or a full validation; a later call
    // without erase does not cancel it.
    data->erase = data->erase || erase;
    thread = data->thread;
  }
  // The calling thread is running and so needs no wake.
  if (thread != GetCurrentThreadId()) kwin32::wakeThread(thread);
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  kwin32::WindowData* data = kwin32::lockedWindow(window);
  if (data == nullptr) return FALSE;
  // The invalid area is one rectangle: validating a part that covers it whole, or the whole
  // window, empties it; a smaller part leaves it as it is.
  if (rect == nullptr || (rect->left <= data->invalid.left && rect->top <= data->invalid.top &&
                          rect->right >= data->invalid.right && rect->bottom >= data->invalid.bottom)) {
    data->invalid = RECT{};
    data->erase = false;
  }
  return TRUE;
}

// Only looks: the area and the erase flag stay as they are. An unknown window answers just like
// one with nothing invalid.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL) {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  kwin32::WindowData* data = kwin32::lockedWindow(window);
  if (data == nullptr || kwin32::isRectEmpty(data->invalid)) {
    if (rect) *rect = RECT{};
    return FALSE;
  }
  if (rect) *rect = data->invalid;
  return TRUE;
}

BOOL UpdateWindow(HWND window) {
  if (!IsWindow(window)) return FALSE;
  // GetUpdateRect has released the mutex by the time the message goes out, so the handler can call
  // BeginPaint.
  if (GetUpdateRect(window, nullptr, FALSE)) SendMessageA(window, WM_PAINT, 0, 0);
  return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  if (paint == nullptr) return nullptr;
  *paint = PAINTSTRUCT{};
  bool erase = false;
  {
    std::lock_guard<std::mutex> lock(kwin32::windowMutex());
    kwin32::WindowData* data = kwin32::lockedWindow(window);
    if (data == nullptr) return nullptr;
    paint->rcPaint = data->invalid;
    erase = data->erase;
    // Emptied before WM_ERASEBKGND is sent, so whatever is invalidated from then on is kept for
    // the next WM_PAINT.
    data->invalid = RECT{};
    data->erase = false;
  }
  // Has to precede the erase message, which carries the device context in its WPARAM.
  paint->hdc = GetDC(window);
  if (erase) paint->fErase = SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
  return paint->hdc;
}

// The window was already validated in BeginPaint, so only the device context is given back; paint
// must be the structure that call filled.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  ReleaseDC(window, paint->hdc);
  return TRUE;
}

int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN, LPRECT update,
                   UINT flags) {
  RECT area;
  {
    std::lock_guard<std::mutex> lock(kwin32::windowMutex());
    kwin32::WindowData* data = kwin32::lockedWindow(window);
    if (data == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    area = scroll ? intersect(*scroll, clientRectOf(*data)) : clientRectOf(*data);
    if (clip) area = intersect(area, *clip);
  }
  kwin32::recordScroll(window, area, dx, dy);
  // The strip that the move uncovers; one of dx, dy is 0 in every caller's use, so it is one band.
  RECT uncovered{};
  // For an area of {0, 0, 100, 50}, dy = 10 uncovers {0, 0, 100, 10} and dy = -10 uncovers {0, 40,
  // 100, 50}. The min and max keep a move longer than the area, such as dy = 80, from reaching
  // outside it.
  if (dy > 0) uncovered = RECT{area.left, area.top, area.right, std::min(area.bottom, area.top + dy)};
  else if (dy < 0) uncovered = RECT{area.left, std::max(area.top, area.bottom + dy), area.right, area.bottom};
  else if (dx > 0) uncovered = RECT{area.left, area.top, std::min(area.right, area.left + dx), area.bottom};
  else if (dx < 0) uncovered = RECT{std::max(area.left, area.right + dx), area.top, area.right, area.bottom};
  if (update) *update = uncovered;
  // Reached with an empty strip when dx and dy are both 0 or the clipped area is empty. The 0
  // returned for a bad window differs from both region codes.
  if (kwin32::isRectEmpty(uncovered)) return NULLREGION;
  if (flags & SW_INVALIDATE) InvalidateRect(window, &uncovered, (flags & SW_ERASE) ? TRUE : FALSE);
  return SIMPLEREGION;
}

namespace {

// With min 0, max 99 and page 10 the last position is 90, so 95 becomes 90. A page of 0 or 1
// allows 99. A page of 200 would put the end at -100, so it is raised to min and the position is
// 0.
int clampedPosition(const kwin32::ScrollBarState& bar, int pos) {
  int top = bar.max - std::max(static_cast<int>(bar.page) - 1, 0);
  return std::max(bar.min, std::min(pos, std::max(top, bar.min)));
}

}  // namespace

int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL) {
  // The bar value indexes scrollBars directly, so this check has to come first.
  if (info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  kwin32::WindowData* data = kwin32::lockedWindow(window);
  if (data == nullptr) return 0;
  kwin32::ScrollBarState& state = data->scrollBars[bar];
  if (info->fMask & SIF_RANGE) {
    state.min = info->nMin;
    state.max = info->nMax;
  }
  if (info->fMask & SIF_PAGE) state.page = info->nPage;
  if (info->fMask & SIF_POS) state.pos = info->nPos;
  // Runs after all members are stored and even when SIF_POS is not named, so a smaller range or
  // larger page pulls the old position back.
  state.pos = clampedPosition(state, state.pos);
  return state.pos;
}

BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
  if (info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  kwin32::WindowData* data = kwin32::lockedWindow(window);
  if (data == nullptr) return FALSE;
  const kwin32::ScrollBarState& state = data->scrollBars[bar];
  if (info->fMask & SIF_RANGE) {
    info->nMin = state.min;
    info->nMax = state.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = state.page;
  if (info->fMask & SIF_POS) info->nPos = state.pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = state.trackPos;
  return TRUE;
}

// Answers the position from before the change, whereas SetScrollInfo answers the new, clamped one.
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
  int previous = GetScrollPos(window, bar);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(window, bar, &info, redraw);
  return previous;
}

// A bad window or bar gives 0, which a caller cannot tell from a real position of 0.
int GetScrollPos(HWND window, int bar) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(window, bar, &info) ? info.nPos : 0;
}
