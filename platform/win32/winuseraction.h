// Test functions that act as the user: each sends what the real action sends to the window
// under the pointer or with the focus, so the controls notify their parents as they would.
// Production code never includes this header.
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

namespace kwin32::user {

// Presses and releases the left button at a client point of window (default: its centre).
void click(HWND window);
void clickAt(HWND window, POINT point);
void doubleClickAt(HWND window, POINT point);
// Moves the pointer over a client point of window: WM_MOUSEMOVE.
void moveMouse(HWND window, POINT point);
// Gives window the focus (activating its top-level window first), selects the field's text (as
// a triple click does; EM_SETSEL) and types text over it: WM_CHAR for each character; '\r' is
// the Return key (WM_KEYDOWN VK_RETURN before its WM_CHAR).
void type(HWND window, const std::string& text);
// Activates the top-level window of window and gives window the focus.
void focus(HWND window);
// Opens a drop-down combo box's list and clicks item index (a simple combo's list is open).
void pickComboItem(HWND comboBox, int index);
// Double-clicks item index of a combo box's open list (a simple combo box).
void doubleClickComboItem(HWND comboBox, int index);
// Clicks the first item, then control-clicks each further one (a multiple- or
// extended-selection list box adds them; a single-selection one ends at the last).
void selectListItems(HWND listBox, const std::vector<int>& indices);
void doubleClickListItem(HWND listBox, int index);
// A list view's row: a click on it, or on its check box.
void clickListViewItem(HWND listView, int index, bool onCheckBox = false);
// The window's close box: WM_SYSCOMMAND SC_CLOSE.
void closeBox(HWND window);
// Chooses the command id from the window's menu bar: posts WM_COMMAND (high word 0). false when
// the menu bar has no such command.
bool chooseMenuItem(HWND window, UINT id);

}  // namespace kwin32::user
