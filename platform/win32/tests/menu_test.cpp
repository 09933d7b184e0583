/*
 * Builds a menu bar with one submenu, looks its items up, and follows a chosen command into the
 * window's message queue. The menus are made before the window that carries the bar, and are
 * destroyed after it.
 */
#include "winmenu.h"
#include "winmessage.h"
#include "winuser.h"
#include "winuseraction.h"
#include "winwindow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Gives an empty string when the lookup fails, so a missing item and one without text look the
// same. Longer texts are cut to 63 characters.
std::string itemText(HMENU menu, UINT item, UINT flags) {
  char text[64];
  return GetMenuStringA(menu, item, text, sizeof text, flags) ? text : "";
}

}  // namespace

// A menu bar with a submenu: its items by position and by command, and a command chosen by the
// user reaching the window as WM_COMMAND.
TEST(Menu, BarItemsAndChosenCommands) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(file, MF_STRING, 7, "Open..."));
  ASSERT_TRUE(AppendMenuA(file, MF_STRING, 8, "Exit"));
  // With MF_POPUP the id argument carries the submenu's handle.
  ASSERT_TRUE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File"));
  EXPECT_EQ(itemText(bar, 0, MF_BYPOSITION), "File");
  EXPECT_EQ(itemText(bar, 1, MF_BYPOSITION), "");
  EXPECT_EQ(itemText(file, 1, MF_BYPOSITION), "Exit");
  // A lookup by command descends into submenus: 8 belongs to the popup, yet it is found through
  // the bar.
  EXPECT_EQ(itemText(bar, 8, MF_BYCOMMAND), "Exit");
  EXPECT_EQ(itemText(bar, 9, MF_BYCOMMAND), "");

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = plainProcedure;
  windowClass.lpszClassName = "MenuTestWindow";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "MenuTestWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, bar, nullptr,
                                nullptr);
  EXPECT_EQ(GetMenu(window), bar);
  // No item has command 9, so the choice is refused; the first message taken below belongs to
  // command 7.
  EXPECT_FALSE(kwin32::user::chooseMenuItem(window, 9));
  EXPECT_TRUE(kwin32::user::chooseMenuItem(window, 7));
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(message.wParam, 7u);
  DestroyWindow(window);
  EXPECT_TRUE(DestroyMenu(bar));
  // Destroying the bar takes its submenu along, so the popup's handle finds nothing any more.
  EXPECT_EQ(itemText(file, 0, MF_BYPOSITION), "");
  UnregisterClassA("MenuTestWindow", nullptr);
}
