/*
 * Handles the messages of an edit control. The text is kept by the window and reached through the
 * window text calls, while the selection and the length limit sit in a table with one state per
 * window. Typing and EM_REPLACESEL both end in replaceSelection, which rewrites the whole text,
 * moves the caret and then sends EN_CHANGE to the parent. The state is dropped at WM_NCDESTROY.
 */
#include "wincontrols.h"

#include "wincontrolstate.h"
#include "winitemlist.h"
#include "winmessage.h"
#include "winwindow.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Offsets into the text; equal ones are a plain caret. start may lie behind end, because EM_SETSEL
// stores them as given.
struct EditState {
  DWORD start = 0;
  DWORD end = 0;
  size_t limit = 30000;
};

// Created on first use and never freed, so it stays usable while static objects are being
// destroyed.
kwin32::ControlStates<EditState>& states() {
  static auto* table = new kwin32::ControlStates<EditState>;
  return *table;
}

std::string textOf(HWND window) {
  // One byte more than the text, for the terminator that GetWindowTextA writes; it is cut off
  // again below.
  std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  text.resize(text.size() - 1);
  return text;
}

// Replaces the selection with insert, as typing and EM_REPLACESEL do; the caret ends behind it.
void replaceSelection(HWND window, const std::string& insert) {
  EditState& state = states().of(window);
  std::string text = textOf(window);
  size_t from = std::min<size_t>(std::min(state.start, state.end), text.size());
  size_t to = std::min<size_t>(std::max(state.start, state.end), text.size());
  // Only what fits the limit is inserted: with limit 10, 9 characters and 2 of them selected, 3
  // fit. The inner min makes the room 0, not a wrapped number, when the text is already longer.
  std::string added = insert.substr(0, state.limit - std::min(state.limit, text.size() - (to - from)));
  text.replace(from, to - from, added);
  // Goes past editProcedure, whose WM_SETTEXT case would put the caret at 0 and send a second
  // EN_CHANGE.
  DefWindowProcA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  state.start = state.end = static_cast<DWORD>(from + added.size());
  kwin32::notifyParent(window, EN_CHANGE);
}

}  // namespace

namespace kwin32 {

// A single- or multi-line edit field with a selection; typing replaces the selection.
LRESULT CALLBACK editProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
  switch (message) {
    case WM_SETTEXT: {
      DefWindowProcA(window, message, wParam, lParam);
      EditState& state = states().of(window);
      state.start = state.end = 0;
      notifyParent(window, EN_CHANGE);
      return TRUE;
    }
    case WM_CHAR: {
      if ((style & ES_READONLY) || !IsWindowEnabled(window)) return 0;
      char typed = static_cast<char>(wParam);
      if (typed == '\b') {
        EditState& state = states().of(window);
        // Without a selection, backspace first selects the character before the caret: caret 3
        // becomes the range 2 to 3.
        if (state.start == state.end && state.start > 0) --state.start;
        replaceSelection(window, "");
      } else if (typed == '\r') {
        if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) replaceSelection(window, "\r\n");
      } else if (static_cast<unsigned char>(typed) >= 0x20 &&
                 (!(style & ES_NUMBER) || std::isdigit(static_cast<unsigned char>(typed)))) {
        replaceSelection(window, std::string(1, typed));
      }
      return 0;
    }
    case EM_SETSEL: {
      EditState& state = states().of(window);
      auto length = static_cast<DWORD>(GetWindowTextLengthA(window));
      // Negative values mean the end of the text, so 0 and -1 select everything; in 8 characters,
      // 5 and 100 become 5 to 8.
      auto start = static_cast<LONG>(wParam), end = static_cast<LONG>(lParam);
      state.start = start < 0 ? length : std::min<DWORD>(static_cast<DWORD>(start), length);
      state.end = end < 0 ? length : std::min<DWORD>(static_cast<DWORD>(end), length);
      return 0;
    }
    case EM_GETSEL: {
      EditState& state = states().of(window);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = state.start;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = state.end;
      return MAKELONG(state.start, state.end);
    }
    case EM_REPLACESEL: replaceSelection(window, lParam ? reinterpret_cast<const char*>(lParam) : ""); return 0;
    case EM_LIMITTEXT: states().of(window).limit = wParam ? wParam : 0x7FFFFFFE; return 0;
    case EM_SETREADONLY:
      SetWindowLongPtrA(window, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~static_cast<DWORD>(ES_READONLY)));
      return TRUE;
    case WM_SETFOCUS: notifyParent(window, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notifyParent(window, EN_KILLFOCUS); return 0;
    case WM_LBUTTONDOWN: SetFocus(window); return 0;
    case WM_NCDESTROY: states().drop(window); break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kwin32
