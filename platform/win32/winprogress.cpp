/*
 * Handles the messages of a progress bar window: its range, position and font. Each message first
 * looks up the window's own state in a shared table, and WM_NCDESTROY drops that state. Messages
 * not answered here go on to DefWindowProcA.
 */
#include "wincommctrl.h"

#include "wincontrolstate.h"
#include "winwindow.h"

#include <algorithm>

namespace {

struct ProgressState {
  int low = 0;
  int high = 100;
  int position = 0;
  HFONT font = nullptr;
};

kwin32::ControlStates<ProgressState>& states() {
  // Allocated once and never deleted, so it stays usable for windows destroyed while the program
  // exits.
  static auto* table = new kwin32::ControlStates<ProgressState>;
  return *table;
}

}  // namespace

namespace kwin32 {

LRESULT CALLBACK progressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ProgressState& state = states().of(window);
  switch (message) {
    case PBM_SETRANGE: {
      LRESULT previous = MAKELONG(state.low, state.high);
      state.low = LOWORD(lParam);
      state.high = HIWORD(lParam);
      // std::max keeps the upper bound from falling below the lower one, which std::clamp does not
      // allow: a range of 50 to 20 puts the position at 50.
      state.position = std::clamp(state.position, state.low, std::max(state.low, state.high));
      return previous;
    }
    case PBM_SETPOS: {
      int previous = state.position;
      state.position = std::clamp(static_cast<int>(wParam), state.low, std::max(state.low, state.high));
      return previous;
    }
    case PBM_GETRANGE:
      if (lParam != 0) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{state.low, state.high};
      return wParam ? state.low : state.high;
    case PBM_GETPOS: return state.position;
    case WM_SETFONT: state.font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state.font);
    // Breaks out instead of returning, so the default procedure sees the message too.
    case WM_NCDESTROY: states().drop(window); break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kwin32
