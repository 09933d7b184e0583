// The procedure shared by the object and light properties dialogs. The dialog's creation
// parameter is its NodePropertyTable; it edits the user properties of the nodes selected in its
// list, all at once.
#pragma once

#include <windows.h>

INT_PTR CALLBACK nodePropertiesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
