/*
 * Implements the combo box as one window procedure over a per-window state: the item list, the
 * selected index and whether the list is open. The field's text is kept as the window text,
 * written through DefWindowProcA by selection and typing. Mouse clicks become selections or
 * CB_SHOWDROPDOWN messages, and user actions notify the parent after the state has changed.
 * Selections made by message change the field without a notification.
 */
#include "wincontrols.h"

#include "wincontrolstate.h"
#include "winitemlist.h"
#include "winmessage.h"
#include "winwindow.h"

namespace {

struct ComboBoxState {
  explicit ComboBoxState(bool sorted = false) : items(sorted) {}
  kwin32::ItemList items;
  // Either CB_ERR or the index of an existing item; adding and deleting items adjust it so that it
  // keeps naming the same item.
  int current = CB_ERR;
  bool dropped = false;
  bool wholeTextSelected = false;
  HFONT font = nullptr;
  // Set by CB_SETITEMHEIGHT; -1: the font's.
  int itemHeight = -1;
};

kwin32::ControlStates<ComboBoxState>& states() {
  static auto* table = new kwin32::ControlStates<ComboBoxState>;
  return *table;
}

DWORD kindOf(DWORD style) { return style & 0x3; }

// Makes index the selection and the field's text (an empty text for no selection).
LRESULT select(HWND window, ComboBoxState& state, int index) {
  state.current = state.items.valid(index) ? index : CB_ERR;
  const char* text = state.current == CB_ERR ? "" : state.items.at(state.current).text.c_str();
  DefWindowProcA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  return state.current;
}

}  // namespace

namespace kwin32 {

// A selection field over a list: CBS_DROPDOWNLIST (the field shows the selected item),
// CBS_DROPDOWN and CBS_SIMPLE (the field is an edit; the simple list is always open). The field
// is the font's tmHeight + 6 pixels high; list rows of tmHeight follow right below it.
LRESULT CALLBACK comboBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
  // WM_NCCREATE comes before any item can be added, so sorting is fixed here from the creation
  // style. The state is replaced before the reference below is taken.
  if (message == WM_NCCREATE) states().of(window) = ComboBoxState((style & CBS_SORT) != 0);
  ComboBoxState& state = states().of(window);
  auto index = static_cast<int>(wParam);
  switch (message) {
    case CB_ADDSTRING: {
      int added = state.items.add(reinterpret_cast<const char*>(lParam));
      // An item placed at or before the selection pushes it down: with 2 selected, adding at 1
      // makes it 3.
      if (state.current != CB_ERR && added <= state.current) ++state.current;
      return added;
    }
    case CB_INSERTSTRING: {
      int added = state.items.insert(index, reinterpret_cast<const char*>(lParam));
      if (added != CB_ERR && state.current != CB_ERR && added <= state.current) ++state.current;
      return added;
    }
    case CB_DELETESTRING: {
      int left = state.items.remove(index);
      // Deleting the selected item clears both the selection and the field. Deleting an earlier
      // one moves the index up: with 3 selected, removing 1 leaves 2.
      if (left != CB_ERR && index == state.current) select(window, state, CB_ERR);
      else if (left != CB_ERR && index < state.current) --state.current;
      return left;
    }
    case CB_RESETCONTENT:
      state.items.clear();
      select(window, state, CB_ERR);
      return 0;
    case CB_GETCOUNT: return state.items.count();
    case CB_GETCURSEL: return state.current;
    // An index out of range, such as -1, clears the selection and the field and returns CB_ERR.
    case CB_SETCURSEL: select(window, state, index); return state.items.valid(index) ? index : CB_ERR;
    case CB_SELECTSTRING: {
      int found = state.items.find(index, reinterpret_cast<const char*>(lParam), false);
      // A failed search leaves the selection and the field as they were.
      return found == CB_ERR ? CB_ERR : select(window, state, found);
    }
    case CB_GETLBTEXT: return state.items.copyText(index, lParam);
    case CB_GETLBTEXTLEN: return state.items.valid(index) ? static_cast<LRESULT>(state.items.at(index).text.size()) : CB_ERR;
    case CB_GETITEMDATA: return state.items.valid(index) ? state.items.at(index).data : CB_ERR;
    case CB_SETITEMDATA:
      if (!state.items.valid(index)) return CB_ERR;
      state.items.at(index).data = lParam;
      return 0;
    case CB_FINDSTRING: return state.items.find(index, reinterpret_cast<const char*>(lParam), false);
    case CB_FINDSTRINGEXACT: return state.items.find(index, reinterpret_cast<const char*>(lParam), true);
    case CB_SHOWDROPDOWN:
      // A request that changes nothing returns here, so the parent gets no repeated CBN_DROPDOWN
      // or CBN_CLOSEUP.
      if (kindOf(style) == CBS_SIMPLE || state.dropped == (wParam != 0)) return TRUE;
      state.dropped = wParam != 0;
      notifyParent(window, state.dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
      return TRUE;
    case CB_SETEDITSEL:
      if (kindOf(style) == CBS_DROPDOWNLIST) return CB_ERR;
      // Only a selection from 0 to -1, meaning the whole text, is remembered; any other range
      // counts as none.
      state.wholeTextSelected = LOWORD(lParam) == 0 && static_cast<short>(HIWORD(lParam)) == -1;
      return TRUE;
    case CB_SETITEMHEIGHT:
      if (lParam <= 0 || lParam > 255) return CB_ERR;
      state.itemHeight = static_cast<int>(lParam);
      return 0;
    case CB_GETITEMHEIGHT:
      return state.itemHeight >= 0 ? state.itemHeight : kwin32::itemHeight(state.font);
    case WM_SETFONT: state.font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state.font);
    case WM_CHAR:
      if (kindOf(style) == CBS_DROPDOWNLIST || !IsWindowEnabled(window)) return 0;
      {
        // One extra byte for the terminator that GetWindowTextA writes; the resize below removes
        // it again.
        std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
        GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
        text.resize(text.size() - 1);
        // Typing replaces a fully selected text: "abc" followed by x gives "x". Backspace then
        // finds an empty text and leaves it empty.
        if (state.wholeTextSelected) text.clear();
        state.wholeTextSelected = false;
        if (wParam == '\b') {
          if (!text.empty()) text.pop_back();
        } else if (wParam >= 0x20) {
          text.push_back(static_cast<char>(wParam));
        } else {
          return 0;
        }
        DefWindowProcA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // Sent after the new text is stored, so the parent can read it while handling the
        // notification.
        notifyParent(window, CBN_EDITCHANGE);
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!IsWindowEnabled(window)) return 0;
      SetFocus(window);
      int field = itemHeight(state.font) + 6;
      // The coordinate is signed; a click above the window gives a negative y and counts as the
      // field.
      int y = static_cast<short>(HIWORD(lParam));
      bool listOpen = state.dropped || kindOf(style) == CBS_SIMPLE;
      if (y < field || !listOpen) {
        // Sent as a message so that the open state and its notification are handled in one place.
        // A double click on the field does not toggle again.
        if (message == WM_LBUTTONDOWN) SendMessageA(window, CB_SHOWDROPDOWN, !state.dropped, 0);
        return 0;
      }
      // With an item height of 16 the field is 22 high, so y = 40 gives (40 - 22) / 16 = row 1.
      // Clicks below the last item are ignored by the check that follows.
      int row = (y - field) / itemHeight(state.font);
      if (!state.items.valid(row)) return 0;
      if (message == WM_LBUTTONDBLCLK) {
        notifyParent(window, CBN_DBLCLK);
        return 0;
      }
      // The selection is made first, so the parent reads the new item in CBN_SELCHANGE. An open
      // list closes last, which puts CBN_CLOSEUP after both selection notifications.
      select(window, state, row);
      notifyParent(window, CBN_SELCHANGE);
      notifyParent(window, CBN_SELENDOK);
      if (state.dropped) SendMessageA(window, CB_SHOWDROPDOWN, FALSE, 0);
      return 0;
    }
    // The stored state ends here, so state must not be used after this; the default procedure
    // still gets the message.
    case WM_NCDESTROY: states().drop(window); break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kwin32
