// The window table behind HWND values, for the layer's own sources (messages, painting, dialogs,
// controls, GDI). Not part of <windows.h>. Every field is read and written under windowMutex();
// procedures are always called without it.
#pragma once

#include "winuser.h"
#include "wintypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kwin32 {

struct ScrollBarState {
  int min = 0;
  int max = 0;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
};

struct WindowData {
  HWND handle = nullptr;
  std::string className;
  WNDPROC procedure = nullptr;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};
  std::string text;
  // Parent of a child (WS_CHILD), owner of a top-level window.
  HWND parent = nullptr;
  std::vector<HWND> children;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HMENU menu = nullptr;  // a top-level window's menu bar
  std::vector<BYTE> extra;
  DWORD thread = 0;
  bool destroying = false;
  // The area that waits for WM_PAINT, client coordinates; empty when right is not above left.
  RECT invalid{};
  bool erase = false;
  ScrollBarState scrollBars[2];  // SB_HORZ, SB_VERT
};

std::mutex& windowMutex();
// The live window, or null. Call with windowMutex() held.
WindowData* lockedWindow(HWND window);
// Calls the procedure of window (0 for a dead window), on the calling thread.
LRESULT callProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Windows that the thread created, in creation order.
std::vector<HWND> windowsOfThread(DWORD thread);
// Forgets every window of an ended thread without messages: nothing can run its procedures.
void forgetWindowsOfThread(DWORD thread);
bool isRectEmpty(const RECT& rect);
// Registers the standard control classes and the dialog class for the main program, once
// (wincontrols.cpp).
void registerStandardClasses();
// Registers the rich-edit class "RichEdit20A" for the main program, once (wincontrols.cpp).
void registerRichEditClass();
// Makes the calling thread's message queue, and arranges that the thread's end is noticed:
// sends to it then answer 0 and its windows are forgotten (winmessage.cpp).
void ensureMessageQueue();
// Answers 0 to every send to window that is still waiting (winmessage.cpp).
void abandonSentMessages(HWND window);
// Wakes the thread's GetMessageA or message wait to look at its queue again (winmessage.cpp).
void wakeThread(DWORD thread);
// A visible window of the thread (window itself or its children when not null) that waits for
// WM_PAINT; null when none (winpaint.cpp).
HWND windowNeedingPaint(DWORD thread, HWND window);
RECT unionRect(const RECT& a, const RECT& b);

}  // namespace kwin32
