// The "Kelo presets" dialog, which loads and saves presets of one renderer's settings, and the
// "Choose a Kelo presets file" dialog, which sets the current presets file. Both are modal and
// run on the host's main thread.
#pragma once

#include <windows.h>

class KRender;

// Shows "Kelo presets" for renderer over parent until "Close" or the close box ends it (IDCANCEL);
// -1 when the dialog cannot be made.
INT_PTR showPresetsDialog(KRender* renderer, HWND parent);
// The procedure of "Kelo presets"; the creation parameter is the renderer. It shows the current
// presets file, its preset names sorted, and the roll-ups (all selected). "Load" and "Save" take
// the name in the names field and the mask of the selected roll-ups; "Load" shows no error,
// "Save" shows its error in a "Kelo error" box over the host's main window and refills the names
// in every case. A double click on a name loads it and closes the dialog. "..." runs the chooser
// and "Default" (after a Yes to its question) goes back to the default presets file; both then
// show the path and refill the names.
INT_PTR CALLBACK presetsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shows "Choose a Kelo presets file" over parent: IDOK once a file name was set as the current
// presets file, IDCANCEL when Cancel or the close box ended it; -1 when it cannot be made.
INT_PTR showPresetsFileDialog(HWND parent);
// The procedure of the chooser: the field starts with the current presets file; OK sets the
// field's text as the presets file and closes, or shows the error and stays open.
INT_PTR CALLBACK presetsFileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
