/*
 * Implements the list box window procedure on top of an ItemList kept per window. WM_NCCREATE sets
 * up the state from the window's style, the LB_ messages read and change it, and WM_NCDESTROY
 * drops it. Clicks and messages change the same selection marks, but only clicks notify the
 * parent, and only with LBS_NOTIFY. listBoxLayout reads the tab stops and horizontal extent
 * without sending a message.
 */
#include "wincontrols.h"

#include "wincontrolstate.h"
#include "winitemlist.h"
#include "winmessage.h"
#include "winwindow.h"

#include <algorithm>

#define MK_CONTROL 0x0008

namespace {

struct ListBoxState {
  explicit ListBoxState(bool sorted = false) : items(sorted) {}
  kwin32::ItemList items;
  std::vector<int> tabStops;
  int horizontalExtent = 0;
  HFONT font = nullptr;
};

kwin32::ControlStates<ListBoxState>& states() {
  // Never freed, so a thread still running while the program exits can use it.
  static auto* table = new kwin32::ControlStates<ListBoxState>;
  return *table;
}

bool multiple(DWORD style) { return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// An index that matches no item, such as -1, clears every selection.
void selectOnly(ListBoxState& state, int index) {
  for (int i = 0; i < state.items.count(); ++i) state.items.at(i).selected = i == index;
}

}  // namespace

namespace kwin32 {

bool listBoxLayout(HWND listBox, std::vector<int>& tabStops, int& horizontalExtent) {
  // Tested first, so a window without list box state leaves both outputs untouched.
  if (!states().has(listBox)) return false;
  ListBoxState& state = states().of(listBox);
  tabStops = state.tabStops;
  horizontalExtent = state.horizontalExtent;
  return true;
}

// A list of texts, sorted with LBS_SORT; one selected item, or several with LBS_MULTIPLESEL
// (a click toggles) or LBS_EXTENDEDSEL (a click selects one, a control-click toggles).
LRESULT CALLBACK listBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
  // The sort flag is fixed here: changing LBS_SORT in the style later does not affect where new
  // texts go.
  if (message == WM_NCCREATE) states().of(window) = ListBoxState((style & LBS_SORT) != 0);
  ListBoxState& state = states().of(window);
  // Not an item index for every message: LB_GETSELITEMS passes the buffer's capacity here and
  // LB_SETHORIZONTALEXTENT a width.
  auto index = static_cast<int>(wParam);
  switch (message) {
    case LB_ADDSTRING: return state.items.add(reinterpret_cast<const char*>(lParam));
    case LB_INSERTSTRING: return state.items.insert(index, reinterpret_cast<const char*>(lParam));
    case LB_DELETESTRING: return state.items.remove(index);
    case LB_RESETCONTENT: state.items.clear(); return 0;
    case LB_GETCOUNT: return state.items.count();
    case LB_GETTEXT: return state.items.copyText(index, lParam);
    case LB_GETTEXTLEN: return state.items.valid(index) ? static_cast<LRESULT>(state.items.at(index).text.size()) : LB_ERR;
    case LB_GETITEMDATA: return state.items.valid(index) ? state.items.at(index).data : LB_ERR;
    case LB_SETITEMDATA:
      if (!state.items.valid(index)) return LB_ERR;
      state.items.at(index).data = lParam;
      return 0;
    case LB_FINDSTRING: return state.items.find(index, reinterpret_cast<const char*>(lParam), false);
    case LB_FINDSTRINGEXACT: return state.items.find(index, reinterpret_cast<const char*>(lParam), true);
    case LB_SETCURSEL:
      if (multiple(style)) return LB_ERR;
      // With -1 this clears the selection and the answer is still LB_ERR, so that answer does not
      // mean that nothing changed.
      selectOnly(state, index);
      return state.items.valid(index) ? index : LB_ERR;
    case LB_GETCURSEL:
      // When several items are selected, the lowest index is the answer.
      for (int i = 0; i < state.items.count(); ++i)
        if (state.items.at(i).selected) return i;
      return LB_ERR;
    case LB_SETSEL: {
      if (!multiple(style)) return LB_ERR;
      auto target = static_cast<int>(lParam);
      if (target == -1) {
        for (int i = 0; i < state.items.count(); ++i) state.items.at(i).selected = wParam != 0;
        return 0;
      }
      if (!state.items.valid(target)) return LB_ERR;
      state.items.at(target).selected = wParam != 0;
      return 0;
    }
    case LB_GETSEL: return state.items.valid(index) ? (state.items.at(index).selected ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT: {
      if (!multiple(style)) return LB_ERR;
      int count = 0;
      for (int i = 0; i < state.items.count(); ++i) count += state.items.at(i).selected ? 1 : 0;
      return count;
    }
    case LB_GETSELITEMS: {
      if (!multiple(style)) return LB_ERR;
      int written = 0;
      // Stops at the capacity: with items 0, 2 and 3 selected and room for 2, it writes 0 and 2
      // and answers 2.
      for (int i = 0; i < state.items.count() && written < index; ++i)
        if (state.items.at(i).selected) reinterpret_cast<int*>(lParam)[written++] = i;
      return written;
    }
    case LB_SETTABSTOPS:
      // wParam is the number of stops. They are copied, so the caller's array need not outlive the
      // call.
      state.tabStops.assign(reinterpret_cast<const int*>(lParam), reinterpret_cast<const int*>(lParam) + wParam);
      return TRUE;
    case LB_SETHORIZONTALEXTENT: state.horizontalExtent = index; return 0;
    case LB_GETHORIZONTALEXTENT: return state.horizontalExtent;
    case WM_SETFONT: state.font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state.font);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The high word of lParam is y, and row 0 is at the top as no scroll offset is kept: with
      // rows 16 pixels high, y 40 falls in row 2.
      int row = static_cast<short>(HIWORD(lParam)) / itemHeight(state.font);
      if (!state.items.valid(row) || !IsWindowEnabled(window)) return 0;
      SetFocus(window);
      // The first press of a double click arrives as WM_LBUTTONDOWN and has already changed the
      // selection. The second only reports; toggling again here would undo the first.
      if (message == WM_LBUTTONDBLCLK) {
        if (style & LBS_NOTIFY) notifyParent(window, LBN_DBLCLK);
        return 0;
      }
      bool toggle = (style & LBS_MULTIPLESEL) || ((style & LBS_EXTENDEDSEL) && (wParam & MK_CONTROL));
      if (toggle) state.items.at(row).selected = !state.items.at(row).selected;
      else selectOnly(state, row);
      if (style & LBS_NOTIFY) notifyParent(window, LBN_SELCHANGE);
      return 0;
    }
    // The reference state must not be used once its entry is dropped, so this case goes straight
    // to the default procedure.
    case WM_NCDESTROY: states().drop(window); break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kwin32
