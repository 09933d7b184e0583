/*
 * Drives windows as a user would, by turning each action into the mouse, keyboard or command
 * messages it causes. Points are client coordinates worked out from the control's size and row
 * height, so the control does its own hit testing. Everything is sent synchronously except
 * chooseMenuItem, which posts its command and returns before it is handled.
 */
#include "winuseraction.h"

#include "wincontrolstate.h"
#include "wincontrols.h"
#include "winmenu.h"
#include "winmessage.h"
#include "winwindow.h"

#define MK_CONTROL 0x0008

namespace {

LPARAM pointParam(POINT point) { return MAKELONG(point.x, point.y); }

POINT centreOf(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  return POINT{r.right / 2, r.bottom / 2};
}

// Stops at the first window without WS_CHILD, because GetParent on such a window returns its
// owner, which must not be activated instead.
HWND topLevelOf(HWND window) {
  while (window && (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD)) window = GetParent(window);
  return window;
}

int rowHeight(HWND window) {
  return kwin32::itemHeight(reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)));
}

// The centre of list row index of a combo box (rows start below the field).
POINT comboRow(HWND comboBox, int index) {
  // With 16-pixel rows, index 2 gives y = 16 + 6 + 32 + 8 = 62, the middle of the third row.
  int height = rowHeight(comboBox);
  return POINT{centreOf(comboBox).x, height + 6 + index * height + height / 2};
}

}  // namespace

namespace kwin32::user {

void click(HWND window) { clickAt(window, centreOf(window)); }

void clickAt(HWND window, POINT point) {
  SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, pointParam(point));
  SendMessageA(window, WM_LBUTTONUP, 0, pointParam(point));
}

void doubleClickAt(HWND window, POINT point) {
  clickAt(window, point);
  SendMessageA(window, WM_LBUTTONDBLCLK, MK_LBUTTON, pointParam(point));
  SendMessageA(window, WM_LBUTTONUP, 0, pointParam(point));
}

void moveMouse(HWND window, POINT point) {
  // The stored pointer position is updated first, so a WM_MOUSEMOVE handler that calls
  // GetCursorPos sees the same place as the message.
  POINT screen = point;
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  SendMessageA(window, WM_MOUSEMOVE, 0, pointParam(point));
}

void focus(HWND window) {
  SetActiveWindow(topLevelOf(window));
  SetFocus(window);
}

void type(HWND window, const std::string& text) {
  focus(window);
  char className[16];
  GetClassNameA(window, className, sizeof className);
  // A combo box takes the selection as two words in lParam, an edit field as wParam and lParam; 0
  // to -1 selects everything in both.
  if (std::string(className) == "ComboBox") SendMessageA(window, CB_SETEDITSEL, 0, MAKELONG(0, -1));
  else SendMessageA(window, EM_SETSEL, 0, -1);
  for (char c : text) {
    if (c == '\r') SendMessageA(window, WM_KEYDOWN, VK_RETURN, 0);
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 arrives as
    // 233.
    SendMessageA(window, WM_CHAR, static_cast<unsigned char>(c), 0);
  }
}

void pickComboItem(HWND comboBox, int index) {
  if ((GetWindowLongPtrA(comboBox, GWL_STYLE) & 0x3) != CBS_SIMPLE) clickAt(comboBox, POINT{2, 2});
  clickAt(comboBox, comboRow(comboBox, index));
}

void doubleClickComboItem(HWND comboBox, int index) { doubleClickAt(comboBox, comboRow(comboBox, index)); }

void selectListItems(HWND listBox, const std::vector<int>& indices) {
  int height = rowHeight(listBox);
  for (size_t i = 0; i < indices.size(); ++i) {
    LPARAM point = MAKELONG(2, indices[i] * height + height / 2);
    // Only the clicks after the first carry MK_CONTROL, so the first replaces any old selection
    // and the others extend it.
    WPARAM keys = MK_LBUTTON | (i > 0 ? MK_CONTROL : 0);
    SendMessageA(listBox, WM_LBUTTONDOWN, keys, point);
    SendMessageA(listBox, WM_LBUTTONUP, keys & ~static_cast<WPARAM>(MK_LBUTTON), point);
  }
}

void doubleClickListItem(HWND listBox, int index) {
  int height = rowHeight(listBox);
  doubleClickAt(listBox, POINT{2, index * height + height / 2});
}

void clickListViewItem(HWND listView, int index, bool onCheckBox) {
  int height = rowHeight(listView);
  clickAt(listView, POINT{onCheckBox ? 4 : 40, index * height + height / 2});
}

void closeBox(HWND window) { SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

bool chooseMenuItem(HWND window, UINT id) {
  // Only the returned length matters, as a test that the command exists, so room for one character
  // is enough.
  char text[2];
  HMENU menu = GetMenu(window);
  if (menu == nullptr || GetMenuStringA(menu, id, text, sizeof text, MF_BYCOMMAND) == 0) return false;
  return PostMessageA(window, WM_COMMAND, id, 0) != FALSE;
}

}  // namespace kwin32::user
