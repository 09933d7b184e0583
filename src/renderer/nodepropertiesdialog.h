// The procedure shared by the object and light properties dialogs. The dialog's creation
// parameter is its NodePropertyTable; it edits the user properties of the nodes selected in its
// list, all at once. Scripts open the dialog that fits the scene's selection.
#pragma once

#include <windows.h>

INT_PTR CALLBACK nodePropertiesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

class NodePropertyTable;

// Runs the dialog of table modal over the host's main window; 0 once it has closed.
int showNodePropertiesDialog(const NodePropertyTable& table);
// Runs the properties dialog of the first selected node, modal over the host's main window: the
// light dialog (151) when the node evaluates at the host's current time to a light, else the
// object dialog (147). -1 when nothing is selected; 0 once the dialog has closed.
int openNodePropertiesDialog();
