/*
 * Holds the table of all windows and the process-wide focus, capture, activation and cursor state,
 * and implements the window functions on top of them. One non-recursive mutex guards all of this.
 * The functions read or change a record under the lock, release it, and only then send messages,
 * because window procedures call straight back into these functions. CreateWindowExA adds a record
 * and DestroyWindow removes a whole tree of them; in between, messages a procedure doesn't handle
 * itself can end in DefWindowProcA. Code that runs under the lock may use lockedWindow and
 * screenOrigin, but no function that locks again.
 */
#include "winwindow.h"

#include "winerror.h"
#include "winmessage.h"
#include "winpaint.h"
#include "winthread.h"
#include "winwindowdata.h"

#include <algorithm>
#include <cstring>
#include <map>

#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif

namespace {

std::map<HWND, std::unique_ptr<kwin32::WindowData>>& windows() {
  static auto* table = new std::map<HWND, std::unique_ptr<kwin32::WindowData>>;  // threads outlive statics
  return *table;
}

// These are shared by all threads and guarded by windowMutex; null means none. Whatever removes a
// window must also clear the handles here that name it, as DestroyWindow and forgetWindowsOfThread
// do.
HWND focusWindow = nullptr;
HWND captureWindow = nullptr;
HWND activeWindow = nullptr;
HCURSOR currentCursor = nullptr;
POINT cursorPosition{0, 0};

// Offset of a window's client origin on the screen.
POINT screenOrigin(HWND window) {
  // Needs windowMutex held. A child's rect is relative to its parent, so offsets add up as far as
  // the first non-child window: a child at (10, 20) in a window at (100, 50) gives (110, 70). An
  // owner's position is not added.
  POINT origin{0, 0};
  for (kwin32::WindowData* data = kwin32::lockedWindow(window); data != nullptr;) {
    origin.x += data->rect.left;
    origin.y += data->rect.top;
    if (!(data->style & WS_CHILD)) break;
    data = kwin32::lockedWindow(data->parent);
  }
  return origin;
}

// Collects window, its children and owned windows depth first, parents before children.
void collectTree(HWND window, std::vector<HWND>& out) {
  kwin32::WindowData* data = kwin32::lockedWindow(window);
  // The search in out keeps a window from being collected twice and ends the recursion should
  // parent links form a loop.
  if (data == nullptr || std::find(out.begin(), out.end(), window) != out.end()) return;
  out.push_back(window);
  // Children are listed in their parent, but owned windows are known only by their own parent
  // field, so the whole table is scanned for them.
  std::vector<HWND> below = data->children;
  for (auto& [handle, other] : windows())
    if (!(other->style & WS_CHILD) && other->parent == window) below.push_back(handle);
  for (HWND child : below) collectTree(child, out);
}

// Runs f on the window's record under the lock. For an unknown handle it sets the last error and
// returns the zero value of f's result type: 0, null or false. f must not send messages or call a
// function that takes windowMutex, or the thread deadlocks.
template <class F>
auto withWindow(HWND window, F f) -> decltype(f(*static_cast<kwin32::WindowData*>(nullptr))) {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  kwin32::WindowData* data = kwin32::lockedWindow(window);
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {};
  }
  return f(*data);
}

// Stores value cut to the field's own width and returns the old value, which is what
// SetWindowLongPtrA answers.
template <class T>
LONG_PTR exchangeField(T& field, LONG_PTR value) {
  auto previous = static_cast<LONG_PTR>(field);
  field = static_cast<T>(value);
  return previous;
}

// Looks for the class under the caller's instance first, then among those registered with a null
// instance, once the standard classes have been brought in. Call it without windowMutex held,
// since it leads into the class registry and its separate lock.
bool findClass(HINSTANCE instance, LPCSTR className, WNDCLASSEXA& record) {
  record = WNDCLASSEXA{};
  record.cbSize = sizeof(record);
  if (className == nullptr || IS_INTRESOURCE(className)) return false;
  if (GetClassInfoExA(instance, className, &record)) return true;
  kwin32::registerStandardClasses();
  return GetClassInfoExA(nullptr, className, &record) != FALSE;
}

}  // namespace

namespace kwin32 {

std::mutex& windowMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// The caller must hold windowMutex, and the pointer is good only while it does: another thread may
// erase the record as soon as the lock is free. Null and destroyed handles give null.
WindowData* lockedWindow(HWND window) {
  auto it = windows().find(window);
  return it == windows().end() ? nullptr : it->second.get();
}

// Copies the procedure under the lock and calls it after release, on the calling thread. A window
// that has gone in the meantime answers 0.
LRESULT callProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure = nullptr;
  if (!findWindow(window, &procedure, nullptr)) return 0;
  return procedure(window, message, wParam, lParam);
}

// Returns a copy, so the caller can work through it without the lock. Handles only grow, so
// sorting by value puts the windows in creation order.
std::vector<HWND> windowsOfThread(DWORD thread) {
  std::lock_guard<std::mutex> lock(windowMutex());
  std::vector<std::pair<ULONG_PTR, HWND>> found;
  for (auto& [handle, data] : windows())
    if (data->thread == thread) found.emplace_back(reinterpret_cast<ULONG_PTR>(handle), handle);
  std::sort(found.begin(), found.end());
  std::vector<HWND> result;
  for (auto& entry : found) result.push_back(entry.second);
  return result;
}

// Drops the records without sending WM_DESTROY or any other message, unlike DestroyWindow.
void forgetWindowsOfThread(DWORD thread) {
  std::lock_guard<std::mutex> lock(windowMutex());
  for (auto it = windows().begin(); it != windows().end();) {
    if (it->second->thread != thread) {
      ++it;
      continue;
    }
    if (focusWindow == it->first) focusWindow = nullptr;
    if (activeWindow == it->first) activeWindow = nullptr;
    if (captureWindow == it->first) captureWindow = nullptr;
    it = windows().erase(it);
  }
  // Runs after all removals, so that a failed lookup reliably marks a dead child. GetDlgItem and
  // ChildWindowFromPoint dereference listed children without a check and depend on this.
  for (auto& entry : windows()) {
    auto& children = entry.second->children;
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](HWND child) { return lockedWindow(child) == nullptr; }),
                   children.end());
  }
}

bool isRectEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// An empty rectangle adds nothing, so {0,0,0,0} does not stretch the result to the origin.
// {0,0,10,10} and {20,5,30,15} give {0,0,30,15}; two empty ones give b.
RECT unionRect(const RECT& a, const RECT& b) {
  if (isRectEmpty(a)) return b;
  if (isRectEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Either out pointer may be null, and both targets stay untouched when the window is unknown.
bool findWindow(HWND window, WNDPROC* procedure, DWORD* thread) {
  std::lock_guard<std::mutex> lock(windowMutex());
  WindowData* data = lockedWindow(window);
  if (data == nullptr) return false;
  if (procedure) *procedure = data->procedure;
  if (thread) *thread = data->thread;
  return true;
}

}  // namespace kwin32

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  WNDCLASSEXA windowClass;
  if (!findClass(instance, className, windowClass)) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return nullptr;
  }
  kwin32::ensureMessageQueue();
  // A default x discards y as well, and a default width discards height: x = CW_USEDEFAULT with y
  // = 50 places the window at (0, 0).
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = height = 0;
  HWND window;
  {
    std::lock_guard<std::mutex> lock(kwin32::windowMutex());
    if (parent != nullptr && kwin32::lockedWindow(parent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // Window handles lie far above the cursor handles of winuser.cpp and are never reused.
    static ULONG_PTR nextHandle = 0x40000000;
    window = reinterpret_cast<HWND>(nextHandle);
    nextHandle += 4;
    auto data = std::make_unique<kwin32::WindowData>();
    data->handle = window;
    data->className = windowClass.lpszClassName;
    data->procedure = windowClass.lpfnWndProc;
    data->instance = instance;
    data->style = style;
    data->exStyle = exStyle;
    data->rect = RECT{x, y, x + width, y + height};
    // A windowName that is really an integer resource id must not be read as a string, so it
    // becomes empty text.
    data->text = windowName && !IS_INTRESOURCE(windowName) ? windowName : "";
    data->parent = parent;
    // The menu argument has two meanings: for a child window it carries the control id, for any
    // other window its menu bar.
    data->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    data->menu = (style & WS_CHILD) ? nullptr : menu;
    // The extra bytes start at zero, and a negative count is treated as none.
    data->extra.assign(static_cast<size_t>(std::max(0, windowClass.cbWndExtra)), 0);
    data->thread = GetCurrentThreadId();
    // Only real children enter the parent's list, in creation order. For other windows parent is
    // the owner and is kept in the record alone.
    if (parent != nullptr && (style & WS_CHILD)) kwin32::lockedWindow(parent)->children.push_back(window);
    windows()[window] = std::move(data);
  }
  // Both creation messages share this structure. It lives on the stack, so a procedure must copy
  // what it wants to keep.
  CREATESTRUCTA create{param,  instance, menu, parent,    height, width, y,
                       x,      static_cast<LONG>(style),  windowName, className, exStyle};
  auto createParam = reinterpret_cast<LPARAM>(&create);
  // The window is already in the table and the lock is free, so the procedure can use its handle
  // here. WM_NCCREATE refuses with 0 and then WM_CREATE is not sent; WM_CREATE refuses with -1.
  // After either, the procedure still gets WM_DESTROY and WM_NCDESTROY.
  if (!kwin32::callProcedure(window, WM_NCCREATE, 0, createParam) ||
      kwin32::callProcedure(window, WM_CREATE, 0, createParam) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

BOOL DestroyWindow(HWND window) {
  std::vector<HWND> tree;
  {
    std::lock_guard<std::mutex> lock(kwin32::windowMutex());
    kwin32::WindowData* data = kwin32::lockedWindow(window);
    // The destroying flag makes a repeated DestroyWindow on the same window, say from its own
    // WM_DESTROY handler, fail instead of starting over.
    if (data == nullptr || data->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (data->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    collectTree(window, tree);
    // The whole tree is marked under the same lock that collected it, before any procedure runs,
    // so no handler can begin destroying a member separately.
    for (HWND member : tree) kwin32::lockedWindow(member)->destroying = true;
    // Focus, activation and capture are dropped silently; the window gets no WM_KILLFOCUS or
    // WM_ACTIVATE.
    if (std::find(tree.begin(), tree.end(), focusWindow) != tree.end()) focusWindow = nullptr;
    if (std::find(tree.begin(), tree.end(), activeWindow) != tree.end()) activeWindow = nullptr;
    if (std::find(tree.begin(), tree.end(), captureWindow) != tree.end()) captureWindow = nullptr;
  }
  // Parents hear WM_DESTROY before their children, and children hear WM_NCDESTROY before their
  // parents. The records stay until both rounds are over, so handlers can still read text, styles
  // and extra bytes.
  for (HWND member : tree) kwin32::callProcedure(member, WM_DESTROY, 0, 0);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) kwin32::callProcedure(*it, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> lock(kwin32::windowMutex());
    for (HWND member : tree) {
      kwin32::WindowData* data = kwin32::lockedWindow(member);
      // Matters most for the root of the tree, whose parent may live on and must not keep a dead
      // handle in its list.
      if (kwin32::WindowData* parent = kwin32::lockedWindow(data->parent)) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), member), siblings.end());
      }
    }
    for (HWND member : tree) windows().erase(member);
  }
  for (HWND member : tree) kwin32::abandonSentMessages(member);
  return TRUE;
}

BOOL IsWindow(HWND window) { return kwin32::findWindow(window, nullptr, nullptr) ? TRUE : FALSE; }

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  return withWindow(window, [&](kwin32::WindowData& data) -> LONG_PTR {
    switch (index) {
      case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(data.procedure);
      case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(data.instance);
      case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(data.parent);
      case GWLP_ID: return data.id;
      case GWL_STYLE: return static_cast<LONG_PTR>(data.style);
      case GWL_EXSTYLE: return static_cast<LONG_PTR>(data.exStyle);
      case GWLP_USERDATA: return data.userData;
    }
    // Any other index is a byte offset into the extra bytes, and a whole LONG_PTR must fit. With
    // 16 extra bytes and an 8-byte LONG_PTR, offset 8 is the last valid one, as 9 + 8 exceeds 16.
    // The sign is tested first because the cast would make a negative index huge.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > data.extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG_PTR value;
    // Copied bytewise because the offset need not be aligned for a LONG_PTR.
    std::memcpy(&value, data.extra.data() + index, sizeof value);
    return value;
  });
}

// Changes the record only and sends no message, so a new WS_VISIBLE or WS_DISABLED bit goes
// unannounced, unlike with ShowWindow and EnableWindow. The instance and the parent can be read
// through GetWindowLongPtrA but have no case here.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  return withWindow(window, [&](kwin32::WindowData& data) -> LONG_PTR {
    LONG_PTR previous;
    switch (index) {
      case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(data.procedure);
        data.procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
      case GWLP_ID: return exchangeField(data.id, value);
      case GWL_STYLE: return exchangeField(data.style, value);
      case GWL_EXSTYLE: return exchangeField(data.exStyle, value);
      case GWLP_USERDATA: return exchangeField(data.userData, value);
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > data.extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    std::memcpy(&previous, data.extra.data() + index, sizeof previous);
    std::memcpy(data.extra.data() + index, &value, sizeof value);
    return previous;
  });
}

// Lets a replacement procedure pass messages on to the one SetWindowLongPtrA returned.
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

LRESULT CALLBACK DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // CreateWindowExA gives up on 0, so a procedure that leaves this message to the default still
    // gets its window.
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT:
      return withWindow(window, [&](kwin32::WindowData& data) {
        data.text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        return TRUE;
      });
    case WM_GETTEXT:
      return withWindow(window, [&](kwin32::WindowData& data) -> LRESULT {
        // wParam counts the terminator, so 0 has to be excluded before 1 is subtracted from it.
        // For the text "window" and wParam 5, "wind" is copied and 4 returned.
        if (wParam == 0 || lParam == 0) return 0;
        size_t count = std::min(data.text.size(), static_cast<size_t>(wParam - 1));
        std::memcpy(reinterpret_cast<char*>(lParam), data.text.data(), count);
        reinterpret_cast<char*>(lParam)[count] = '\0';
        return static_cast<LRESULT>(count);
      });
    case WM_GETTEXTLENGTH:
      return withWindow(window, [](kwin32::WindowData& data) { return static_cast<LRESULT>(data.text.size()); });
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system and masked off. Sending
      // WM_CLOSE instead of destroying at once lets the procedure refuse to close.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_PAINT: ValidateRect(window, nullptr); return 0;
    case WM_WINDOWPOSCHANGED: {
      const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
      // WM_SIZE and WM_MOVE come only from here, so a procedure that handles WM_WINDOWPOSCHANGED
      // itself without passing it on doesn't get them from a SetWindowPos call.
      if (!(position->flags & SWP_NOSIZE))
        SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELONG(position->cx, position->cy));
      if (!(position->flags & SWP_NOMOVE)) SendMessageA(window, WM_MOVE, 0, MAKELONG(position->x, position->y));
      return 0;
    }
  }
  return 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text travels as a message, not straight into the record, so that a control's procedure can
  // act on the change.
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax < 1) return 0;
  // Emptied first, so the buffer holds a valid string even if nobody answers the message.
  buffer[0] = '\0';
  return static_cast<int>(
      SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(bufferMax), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) { return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0)); }

// Any command but SW_HIDE simply shows the window. The result is the earlier visibility, not
// success, and WM_SHOWWINDOW is sent only if the state really changed.
BOOL ShowWindow(HWND window, int command) {
  bool show = command != SW_HIDE;
  bool wasVisible = false;
  bool changed = withWindow(window, [&](kwin32::WindowData& data) {
    wasVisible = (data.style & WS_VISIBLE) != 0;
    if (show) data.style |= WS_VISIBLE;
    else data.style &= ~static_cast<DWORD>(WS_VISIBLE);
    return wasVisible != show;
  });
  if (changed) {
    SendMessageA(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (show) InvalidateRect(window, nullptr, TRUE);
  }
  return wasVisible ? TRUE : FALSE;
}

// A child counts as visible only if it and every ancestor up to the top-level window have
// WS_VISIBLE. An owner's state plays no part.
BOOL IsWindowVisible(HWND window) {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  for (kwin32::WindowData* data = kwin32::lockedWindow(window); data != nullptr;) {
    if (!(data->style & WS_VISIBLE)) return FALSE;
    if (!(data->style & WS_CHILD)) return TRUE;
    data = kwin32::lockedWindow(data->parent);
  }
  return FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  bool wasDisabled = false;
  bool changed = withWindow(window, [&](kwin32::WindowData& data) {
    wasDisabled = (data.style & WS_DISABLED) != 0;
    if (enable) data.style &= ~static_cast<DWORD>(WS_DISABLED);
    else data.style |= WS_DISABLED;
    // Equal values mean a change, since one flag says disabled and the other asks for enabled: a
    // disabled window (true) with enable TRUE changes, an enabled one (false) with TRUE does not.
    return wasDisabled == (enable != FALSE);
  });
  if (changed) {
    // A disabled window must not keep the focus, so it is dropped before WM_ENABLE goes out. Focus
    // on a descendant is left alone.
    if (!enable && GetFocus() == window) SetFocus(nullptr);
    SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  return withWindow(window, [](kwin32::WindowData& data) { return (data.style & WS_DISABLED) ? FALSE : TRUE; });
}

// Windows have no frame here, so the client area is the full window size moved to the origin:
// {10,20,110,70} gives {0,0,100,50}.
BOOL GetClientRect(HWND window, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  return withWindow(window, [&](kwin32::WindowData& data) {
    *rect = RECT{0, 0, data.rect.right - data.rect.left, data.rect.bottom - data.rect.top};
    return TRUE;
  });
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  return withWindow(window, [&](kwin32::WindowData& data) {
    // The stored rect can't be returned directly, because a child's is relative to its parent.
    POINT origin = screenOrigin(window);
    *rect = RECT{origin.x, origin.y, origin.x + data.rect.right - data.rect.left,
                 origin.y + data.rect.bottom - data.rect.top};
    return TRUE;
  });
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
  return withWindow(window, [&](kwin32::WindowData&) {
    POINT origin = screenOrigin(window);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
  });
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
  return withWindow(window, [&](kwin32::WindowData&) {
    POINT origin = screenOrigin(window);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
  });
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  WINDOWPOS position{window, insertAfter, x, y, width, height, flags};
  bool live = withWindow(window, [&](kwin32::WindowData& data) {
    // Parts the flags leave unchanged are filled in from the record, so the rect and the message
    // both carry complete values. Moving {10,10,60,30} to (30, 40) with SWP_NOSIZE keeps 50 by 20
    // and stores {30,40,80,60}.
    if (flags & SWP_NOMOVE) {
      position.x = data.rect.left;
      position.y = data.rect.top;
    }
    if (flags & SWP_NOSIZE) {
      position.cx = data.rect.right - data.rect.left;
      position.cy = data.rect.bottom - data.rect.top;
    }
    data.rect = RECT{position.x, position.y, position.x + position.cx, position.y + position.cy};
    return true;
  });
  if (!live) return FALSE;
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  // Sent after the record and visibility are updated, so handlers that ask for the size get the
  // new one. insertAfter is only passed along in the message; sibling order stays as it was.
  SendMessageA(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
  if (!(flags & SWP_NOREDRAW) && !(flags & SWP_NOSIZE)) InvalidateRect(window, nullptr, TRUE);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// For a window without WS_CHILD this is its owner, so check the style before climbing.
HWND GetParent(HWND window) {
  return withWindow(window, [](kwin32::WindowData& data) { return data.parent; });
}

// Follows only WS_CHILD links, at any depth. Owned windows don't count, nor is a window its own
// child.
BOOL IsChild(HWND parent, HWND window) {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  for (kwin32::WindowData* data = kwin32::lockedWindow(window); data != nullptr && (data->style & WS_CHILD);) {
    if (data->parent == parent) return TRUE;
    data = kwin32::lockedWindow(data->parent);
  }
  return FALSE;
}

// Searches direct children only; if ids repeat, the one created first wins.
HWND GetDlgItem(HWND dialog, int id) {
  return withWindow(dialog, [&](kwin32::WindowData& data) -> HWND {
    for (HWND child : data.children)
      if (kwin32::lockedWindow(child)->id == id) return child;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  });
}

int GetDlgCtrlID(HWND window) {
  return withWindow(window, [](kwin32::WindowData& data) { return static_cast<int>(data.id); });
}

HWND GetWindow(HWND window, UINT command) {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  kwin32::WindowData* data = kwin32::lockedWindow(window);
  if (data == nullptr) return nullptr;
  if (command == GW_CHILD) return data->children.empty() ? nullptr : data->children.front();
  if (command == GW_OWNER) return (data->style & WS_CHILD) ? nullptr : data->parent;
  // Next and previous exist only among children of one parent, in creation order, with null past
  // either end.
  kwin32::WindowData* parent = kwin32::lockedWindow(data->parent);
  if (parent == nullptr || !(data->style & WS_CHILD)) return nullptr;
  auto& siblings = parent->children;
  auto it = std::find(siblings.begin(), siblings.end(), window);
  if (command == GW_HWNDNEXT) return it + 1 < siblings.end() ? *(it + 1) : nullptr;
  if (command == GW_HWNDPREV) return it != siblings.begin() ? *(it - 1) : nullptr;
  return nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  return withWindow(parent, [&](kwin32::WindowData& data) -> HWND {
    // Goes backwards because later children are taken to lie on top. Right and bottom edges are
    // outside, so neighbours that touch never both match. If no child contains the point, the
    // answer is parent.
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) {
      const RECT& r = kwin32::lockedWindow(*it)->rect;
      if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return *it;
    }
    return parent;
  });
}

int GetClassNameA(HWND window, LPSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax < 1) return 0;
  return withWindow(window, [&](kwin32::WindowData& data) {
    size_t count = std::min(data.className.size(), static_cast<size_t>(bufferMax - 1));
    std::memcpy(buffer, data.className.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
  });
}

HWND SetFocus(HWND window) {
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(kwin32::windowMutex());
    if (window != nullptr && kwin32::lockedWindow(window) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    previous = focusWindow;
    // The new focus is stored before any message, so GetFocus inside either handler already
    // returns it. Each message names the other window, and setting the same focus again sends
    // nothing.
    focusWindow = window;
  }
  if (previous == window) return previous;
  if (previous) SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window) SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  return focusWindow;
}

// Works like SetFocus but leaves the focus alone; a caller that wants both must call both,
// activation first.
HWND SetActiveWindow(HWND window) {
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(kwin32::windowMutex());
    if (window != nullptr && kwin32::lockedWindow(window) == nullptr) return nullptr;
    previous = activeWindow;
    activeWindow = window;
  }
  if (previous == window) return previous;
  if (previous) SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  if (window) SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  return previous;
}

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  return activeWindow;
}

BOOL SetForegroundWindow(HWND window) {
  // Checked here because a null result from SetActiveWindow can also just mean that no window was
  // active before.
  if (!IsWindow(window)) return FALSE;
  SetActiveWindow(window);
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  HCURSOR previous = currentCursor;
  currentCursor = cursor;
  return previous;
}

HCURSOR GetCursor() {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  return currentCursor;
}

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  *point = cursorPosition;
  return TRUE;
}

HWND SetCapture(HWND window) {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  HWND previous = captureWindow;
  // A null or dead handle leaves the current capture in place; only ReleaseCapture or the removal
  // of the window clears it.
  if (kwin32::lockedWindow(window) != nullptr) captureWindow = window;
  return previous;
}

BOOL ReleaseCapture() {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  captureWindow = nullptr;
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  return captureWindow;
}

// Without frames the window rectangle equals the client rectangle, so rect is already right and
// stays unchanged.
BOOL AdjustWindowRect(LPRECT rect, DWORD, BOOL) { return rect != nullptr; }

HMENU GetMenu(HWND window) {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  kwin32::WindowData* data = kwin32::lockedWindow(window);
  return data ? data->menu : nullptr;
}

// Only stores the position; no WM_MOUSEMOVE follows, so a caller imitating the mouse sends that
// itself.
BOOL SetCursorPos(int x, int y) {
  std::lock_guard<std::mutex> lock(kwin32::windowMutex());
  cursorPosition = POINT{x, y};
  return TRUE;
}
