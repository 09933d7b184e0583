// Menus of headless windows: a menu is a list of items (a command with its id and text, or a
// submenu). Nothing is shown; a user action chooses an item (winuseraction.h).
#pragma once

#include "wintypes.h"

#define MF_STRING 0x00000000L
#define MF_POPUP 0x00000010L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Appends a command (id, text) or, with MF_POPUP, the submenu whose handle id holds. FALSE for an
// unknown menu.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
// Frees the menu and its submenus.
BOOL DestroyMenu(HMENU menu);
// The text of an item by command id (MF_BYCOMMAND, searching submenus) or position
// (MF_BYPOSITION), cut to bufferMax - 1 characters; answers the characters copied, 0 when
// there is no such item.
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int bufferMax, UINT flags);
