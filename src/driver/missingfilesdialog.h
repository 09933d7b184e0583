// The "Missing files" dialog (resource 1023): the missing files with their referrers, the check
// box "Check for missing files in the future", and the buttons "Continue", "Cancel render" and
// "Copy list to clipboard".
#pragma once

#include "driver/missingfiles.h"

#include <windows.h>

// What the dialog shows and hands back.
struct MissingFilesDialogRecord {
  const Tab<MissingFile>* files = nullptr;
  // In: the check box's first state; out: its state when a button closed the dialog.
  int checkAgain = 1;
};

// Shows the dialog modally over parent: IDOK (1) when "Continue" closed it, IDCANCEL (2) for
// "Cancel render"; -1 when the dialog cannot be made.
INT_PTR showMissingFilesDialog(MissingFilesDialogRecord& record, HWND parent);

// Lists each pair with both names as "referrer\tfile" (cut at 259 characters; the list sorts
// them), sets the check box from the record and centres the dialog in the work area. "Continue"
// and "Cancel render" store the check box and end the dialog with their id; "Copy list to
// clipboard" puts the pairs, the last first, on the clipboard and leaves the dialog open. Every
// command counts as handled.
INT_PTR CALLBACK missingFilesDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
