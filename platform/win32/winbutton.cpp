/*
 * Implements the button control as a window procedure with a check state stored per window. A
 * click first updates that state according to the button's kind, then notifies the parent;
 * BM_SETCHECK stores a value without notifying. The entry lives until WM_NCDESTROY.
 */
#include "wincontrols.h"

#include "wincontrolstate.h"
#include "winitemlist.h"
#include "winmessage.h"
#include "winwindow.h"

namespace {

struct ButtonState {
  UINT check = BST_UNCHECKED;
};

kwin32::ControlStates<ButtonState>& states() {
  static auto* table = new kwin32::ControlStates<ButtonState>;
  return *table;
}

DWORD kindOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)) & BS_TYPEMASK; }

// An automatic radio button checks itself and clears the automatic radio buttons of its group:
// the siblings from the nearest WS_GROUP at or before it up to the next WS_GROUP.
void checkInGroup(HWND button) {
  HWND first = button;
  // Walks back to the button that opens the group, or to the first sibling if none has WS_GROUP.
  while (!(GetWindowLongPtrA(first, GWL_STYLE) & WS_GROUP)) {
    HWND previous = GetWindow(first, GW_HWNDPREV);
    if (previous == nullptr) break;
    first = previous;
  }
  for (HWND sibling = first; sibling != nullptr; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
    // The first window may carry WS_GROUP itself, so only a later one ends the group.
    if (sibling != first && (GetWindowLongPtrA(sibling, GWL_STYLE) & WS_GROUP)) break;
    if (kindOf(sibling) == BS_AUTORADIOBUTTON) states().of(sibling).check = sibling == button ? BST_CHECKED : BST_UNCHECKED;
  }
}

}  // namespace

namespace kwin32 {

LRESULT CALLBACK buttonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BM_GETCHECK: return states().of(window).check;
    case BM_SETCHECK: states().of(window).check = static_cast<UINT>(wParam); return 0;
    case BM_CLICK:
    case WM_LBUTTONUP: {
      if (!IsWindowEnabled(window)) return 0;
      DWORD kind = kindOf(window);
      // A reference, so the assignments below change the stored state. Three-state boxes cycle 0,
      // 1, 2 and back to 0.
      UINT& check = states().of(window).check;
      if (kind == BS_AUTOCHECKBOX) check = check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      else if (kind == BS_AUTO3STATE) check = (check + 1) % 3;
      else if (kind == BS_AUTORADIOBUTTON) checkInGroup(window);
      // Sent after the state changed, so a parent that asks for BM_GETCHECK while handling it sees
      // the new value.
      if (kind != BS_GROUPBOX) notifyParent(window, BN_CLICKED);
      return 0;
    }
    case WM_LBUTTONDBLCLK: notifyParent(window, BN_DOUBLECLICKED); return 0;
    case WM_NCDESTROY: states().drop(window); break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kwin32
