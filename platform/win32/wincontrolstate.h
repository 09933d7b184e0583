// Per-window state of the standard controls, kept apart from the window's user data (which
// belongs to the program). Internal.
#pragma once

#include "wingdi.h"
#include "wingdidata.h"
#include "wintypes.h"

#include <map>
#include <mutex>

namespace kwin32 {

// The state of each live control of one kind; made on first use, dropped at WM_NCDESTROY.
template <class State>
class ControlStates {
 public:
  State& of(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_[window];
  }
  bool has(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_.count(window) != 0;
  }
  void drop(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.erase(window);
  }

 private:
  std::mutex mutex_;
  std::map<HWND, State> states_;
};

// The row height of list items in a control drawn with font: the font's tmHeight.
inline int itemHeight(HFONT font) { return fontMetrics(logicalFont(font)).tmHeight; }

}  // namespace kwin32
