/*
 * Implements the list view window procedure: columns, rows of texts with a data value and state
 * bits, and the check boxes and selection that clicks change. State is kept per window and dropped
 * at WM_NCDESTROY. Changes to the state bits of existing rows go through setState, which sends the
 * parent LVN_ITEMCHANGED when a bit really changed. That notice is sent synchronously, so the
 * parent may call back into the control before the current message is finished.
 */
#include "wincommctrl.h"

#include "wincontrolstate.h"
#include "winmessage.h"
#include "winwindow.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#define MK_CONTROL 0x0008

namespace {

struct Row {
  std::vector<std::string> texts;  // by sub-item
  LPARAM data = 0;
  // State image 1 is the unchecked box and 2 the checked one, so a new row starts unchecked.
  UINT state = INDEXTOSTATEIMAGEMASK(1);
};

struct ListViewState {
  std::vector<LVCOLUMNA> columns;
  // Own copies of the titles, kept in step with columns. The pszText inside a stored LVCOLUMNA is
  // the caller's pointer and must not be read later.
  std::vector<std::string> columnTitles;
  std::vector<Row> rows;
  DWORD extendedStyle = 0;
  HFONT font = nullptr;
};

kwin32::ControlStates<ListViewState>& states() {
  static auto* table = new kwin32::ControlStates<ListViewState>;
  return *table;
}

bool validRow(const ListViewState& state, int index) { return index >= 0 && index < static_cast<int>(state.rows.size()); }

// Cuts the text to fit and terminates it: "Hello" with size 4 becomes "Hel". Without a buffer, or
// with a size under 1, nothing is written.
void copyOut(const std::string& text, LPSTR buffer, int size) {
  if (buffer == nullptr || size < 1) return;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

void notifyParent(HWND window, UINT code, int item, UINT newState, UINT oldState) {
  NMLISTVIEW notice{};
  notice.hdr = NMHDR{window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), code};
  notice.iItem = item;
  notice.uNewState = newState;
  notice.uOldState = oldState;
  notice.uChanged = LVIF_STATE;
  // notice can live on the stack because SendMessageA returns only once the message has been
  // answered.
  SendMessageA(GetParent(window), WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(window)), reinterpret_cast<LPARAM>(&notice));
}

// Sets the masked state bits of an item and tells the parent when they changed.
void setState(HWND window, ListViewState& state, int index, UINT bits, UINT mask) {
  // The index must be valid; callers check it first. Bits outside mask survive: old 0x1000 with
  // bits 2 and mask 3 gives 0x1002. The row is updated before the parent is told, so a parent that
  // asks for the state in its handler sees the new one.
  UINT old = state.rows[static_cast<size_t>(index)].state;
  UINT now = (old & ~mask) | (bits & mask);
  if (now == old) return;
  state.rows[static_cast<size_t>(index)].state = now;
  notifyParent(window, LVN_ITEMCHANGED, index, now, old);
}

// Grows the row on demand, for reads as well as writes: sub-item 3 of a row with one text makes it
// four, the added ones empty. The reference lasts only until the row's texts grow again or the
// rows move.
std::string& textSlot(Row& row, int subItem) {
  if (row.texts.size() <= static_cast<size_t>(subItem)) row.texts.resize(static_cast<size_t>(subItem) + 1);
  return row.texts[static_cast<size_t>(subItem)];
}

}  // namespace

namespace kwin32 {

LRESULT CALLBACK listViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ListViewState& state = states().of(window);
  auto index = static_cast<int>(wParam);
  // Only the item messages may dereference this. For WM_LBUTTONDOWN lParam holds coordinates, and
  // for LVM_GETITEMSTATE a mask.
  auto* item = reinterpret_cast<LVITEMA*>(lParam);
  switch (message) {
    case LVM_INSERTCOLUMNA: {
      const auto* column = reinterpret_cast<const LVCOLUMNA*>(lParam);
      // An index out of range is moved to the nearest end: 9 with two columns inserts at 2, and
      // that position is the answer.
      int at = std::clamp(index, 0, static_cast<int>(state.columns.size()));
      state.columns.insert(state.columns.begin() + at, *column);
      state.columnTitles.insert(state.columnTitles.begin() + at,
                                (column->mask & LVCF_TEXT) && column->pszText ? column->pszText : "");
      return at;
    }
    case LVM_GETCOLUMNA: {
      if (index < 0 || index >= static_cast<int>(state.columns.size())) return FALSE;
      auto* column = reinterpret_cast<LVCOLUMNA*>(lParam);
      if (column->mask & LVCF_WIDTH) column->cx = state.columns[static_cast<size_t>(index)].cx;
      if (column->mask & LVCF_FMT) column->fmt = state.columns[static_cast<size_t>(index)].fmt;
      if (column->mask & LVCF_TEXT) copyOut(state.columnTitles[static_cast<size_t>(index)], column->pszText, column->cchTextMax);
      return TRUE;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = state.extendedStyle;
      // A zero wParam means all bits. Otherwise only the masked bits change: style 5 with mask 4
      // and value 0 becomes 1.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
      state.extendedStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return state.extendedStyle;
    case LVM_GETITEMCOUNT: return static_cast<LRESULT>(state.rows.size());
    case LVM_INSERTITEMA: {
      int at = std::clamp(item->iItem, 0, static_cast<int>(state.rows.size()));
      Row row;
      if (item->mask & LVIF_TEXT) textSlot(row, 0) = item->pszText ? item->pszText : "";
      if (item->mask & LVIF_PARAM) row.data = item->lParam;
      // Set directly rather than through setState, so inserting an item sends no LVN_ITEMCHANGED.
      // The unchecked image stays unless stateMask covers it.
      if (item->mask & LVIF_STATE) row.state = (row.state & ~item->stateMask) | (item->state & item->stateMask);
      state.rows.insert(state.rows.begin() + at, row);
      return at;
    }
    case LVM_SETITEMA:
      if (!validRow(state, item->iItem)) return FALSE;
      // The text belongs to the sub-item, while the data and state below belong to the whole row
      // whatever iSubItem says.
      if (item->mask & LVIF_TEXT)
        textSlot(state.rows[static_cast<size_t>(item->iItem)], item->iSubItem) = item->pszText ? item->pszText : "";
      if (item->mask & LVIF_PARAM) state.rows[static_cast<size_t>(item->iItem)].data = item->lParam;
      if (item->mask & LVIF_STATE) setState(window, state, item->iItem, item->state, item->stateMask);
      return TRUE;
    case LVM_GETITEMA: {
      if (!validRow(state, item->iItem)) return FALSE;
      Row& row = state.rows[static_cast<size_t>(item->iItem)];
      if (item->mask & LVIF_TEXT) copyOut(textSlot(row, item->iSubItem), item->pszText, item->cchTextMax);
      if (item->mask & LVIF_PARAM) item->lParam = row.data;
      if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
      return TRUE;
    }
    // The row comes from wParam here, and the item's iItem and mask are not looked at.
    case LVM_SETITEMTEXTA:
      if (!validRow(state, index)) return FALSE;
      textSlot(state.rows[static_cast<size_t>(index)], item->iSubItem) = item->pszText ? item->pszText : "";
      return TRUE;
    case LVM_GETITEMTEXTA:
      if (!validRow(state, index)) return 0;
      copyOut(textSlot(state.rows[static_cast<size_t>(index)], item->iSubItem), item->pszText, item->cchTextMax);
      return static_cast<LRESULT>(std::strlen(item->pszText ? item->pszText : ""));
    case LVM_SETITEMSTATE:
      if (index == -1) {
        // The size is read again on every pass because a parent handling the notice may add or
        // delete rows.
        for (int i = 0; i < static_cast<int>(state.rows.size()); ++i) setState(window, state, i, item->state, item->stateMask);
        return TRUE;
      }
      if (!validRow(state, index)) return FALSE;
      setState(window, state, index, item->state, item->stateMask);
      return TRUE;
    case LVM_GETITEMSTATE:
      return validRow(state, index) ? static_cast<LRESULT>(state.rows[static_cast<size_t>(index)].state & lParam) : 0;
    case LVM_DELETEITEM:
      if (!validRow(state, index)) return FALSE;
      state.rows.erase(state.rows.begin() + index);
      return TRUE;
    case LVM_DELETEALLITEMS: state.rows.clear(); return TRUE;
    case LVM_GETNEXTITEM:
      // Starts after index, so -1 begins at row 0. With rows 1 and 4 selected, repeated calls with
      // LVNI_SELECTED answer 1, 4 and then -1. Other flags are ignored.
      for (int i = index + 1; i < static_cast<int>(state.rows.size()); ++i)
        if (!(lParam & LVNI_SELECTED) || (state.rows[static_cast<size_t>(i)].state & LVIS_SELECTED)) return i;
      return -1;
    case WM_SETFONT: state.font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state.font);
    case WM_LBUTTONDOWN: {
      if (!IsWindowEnabled(window)) return 0;
      SetFocus(window);
      int row = static_cast<short>(HIWORD(lParam)) / itemHeight(state.font);
      int x = static_cast<short>(LOWORD(lParam));
      if (validRow(state, row)) {
        // The first 16 pixels of a row are its check box. A click there flips between images 1 and
        // 2 and leaves the selection alone.
        if ((state.extendedStyle & LVS_EX_CHECKBOXES) && x < 16) {
          bool checked = (state.rows[static_cast<size_t>(row)].state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
          setState(window, state, row, INDEXTOSTATEIMAGEMASK(checked ? 1 : 2), LVIS_STATEIMAGEMASK);
        } else if ((wParam & MK_CONTROL) && !(GetWindowLongPtrA(window, GWL_STYLE) & LVS_SINGLESEL)) {
          // Only the LVIS_SELECTED bit of the flipped value counts, as the mask drops the rest;
          // other rows keep their selection.
          setState(window, state, row, state.rows[static_cast<size_t>(row)].state ^ LVIS_SELECTED, LVIS_SELECTED);
        } else {
          // A plain click, or any click with LVS_SINGLESEL, leaves just this row selected and
          // focused. Rows whose bits stay the same send no notice.
          for (int i = 0; i < static_cast<int>(state.rows.size()); ++i)
            setState(window, state, i, i == row ? LVIS_SELECTED | LVIS_FOCUSED : 0, LVIS_SELECTED | LVIS_FOCUSED);
        }
      }
      // Sent even for a click below the last row, with item -1. The row is checked again because
      // the notices above may have led the parent to delete it.
      notifyParent(window, NM_CLICK, validRow(state, row) ? row : -1, 0, 0);
      return 0;
    }
    case WM_NCDESTROY: states().drop(window); break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kwin32
