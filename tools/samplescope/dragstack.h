// The mouse drags of the sample view: entry 0 stands for no drag; a button press pushes an entry
// with its mode and captures the mouse, the release pops it.
#pragma once

#include "wintypes.h"

#include <vector>

class DragStack {
 public:
  enum Mode { noDrag = 0, orbitDrag = 1, panDrag = 2, dollyDrag = 3 };
  struct Entry {
    int mode;
    bool captured;
    HWND captureWindow;
    int lastX;
    int lastY;
  };

  DragStack() { clear(); }
  // The window that drags capture the mouse to.
  void bind(HWND window) { window_ = window; }
  // Back to entry 0 alone, without touching the capture.
  void clear();
  Entry& current() { return entries_.back(); }
  const Entry& current() const { return entries_.back(); }
  // A new entry at the cursor position; captures the mouse to the window and gives it the focus.
  void push(int mode, int x, int y);
  // Releases the capture and drops the current entry (never entry 0); a captured entry below
  // takes the capture back.
  void pop();

 private:
  HWND window_ = nullptr;
  std::vector<Entry> entries_;
};
