// The render-server list of distributed rendering, edited in the dialog "Kelo distributed
// rendering settings" and kept in "kelo_dr.cfg" of the host's plug-in configuration directory.
#pragma once

#include <windows.h>

// Control ids of the dialogs.
namespace serverlist {
constexpr WORD listId = 1000, addId = 1001, removeId = 1002, resolveId = 1003, findId = 1004;
constexpr WORD nameId = 1010;
constexpr WORD foundListId = 1020, foundAddId = 1021, searchAgainId = 1022;
}  // namespace serverlist

// Shows the modal dialog over parent; OK saves the list, Cancel keeps the file as it is.
void showServerListDialog(HWND parent);
