/*
 * Shows the collected missing files in a modal dialog and hands back the state of its check box.
 * The caller's record travels as the dialog's creation parameter, is kept in the window's user
 * data and is read again for each command, so it must outlive the modal call. List and clipboard
 * are both filled from the same table and both leave out entries that lack a name.
 */
#include "driver/missingfilesdialog.h"

#include "driver/missingfilestemplate.h"
#include "foundation/moduleinstance.h"
#include "foundation/webstatic.h"

#include <cstdio>
#include <string>

namespace {

namespace ids = missingfilestemplate;

// The "File name" label's column, in dialog units.
constexpr int fileNameTabStop = 150;
constexpr int horizontalExtent = 2000;
// Room of one list line, terminator included.
constexpr int lineRoom = 260;

// Null until WM_INITDIALOG has stored the record, since the user data of a new dialog starts as
// zero.
MissingFilesDialogRecord* recordOf(HWND dialog) {
  return reinterpret_cast<MissingFilesDialogRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

bool hasBothNames(const MissingFile& file) { return !file.referrer.empty() && !file.fileName.empty(); }

void fillList(HWND dialog, const Tab<MissingFile>& files) {
  HWND list = GetDlgItem(dialog, ids::listId);
  // A list box shows its horizontal scroll bar only when it is told an extent wider than itself;
  // it does not measure its lines.
  SendMessageA(list, LB_SETHORIZONTALEXTENT, horizontalExtent, 0);
  int tabStop = fileNameTabStop;
  SendMessageA(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStop));
  for (int i = 0; i < files.Count(); i++) {
    if (!hasBothNames(files[i])) continue;
    char line[lineRoom];
    // A longer pair is cut to fit and stays terminated.
    std::snprintf(line, sizeof line, "%s\t%s", files[i].referrer.c_str(), files[i].fileName.c_str());
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  }
}

void centreInWorkArea(HWND dialog) {
  RECT workArea{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0);
  RECT rect{};
  GetWindowRect(dialog, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // Half of the spare room lies on either side: a dialog 400 wide in a work area 1920 wide gets x
  // = 760. SWP_NOSIZE makes the two zero sizes irrelevant.
  SetWindowPos(dialog, nullptr, (workArea.right - workArea.left - width) / 2,
               (workArea.bottom - workArea.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Builds its text from the table and not from the list box, so long names are copied uncut and in
// table order reversed, not sorted.
void copyList(const Tab<MissingFile>& files) {
  std::string text;
  for (int i = files.Count() - 1; i >= 0; i--)
    if (hasBothNames(files[i])) text += files[i].referrer + "\t" + files[i].fileName + "\r\n";
  copyToClipboard(text.c_str());
}

}  // namespace

INT_PTR showMissingFilesDialog(MissingFilesDialogRecord& record, HWND parent) {
  return DialogBoxParamA(moduleInstance(), MAKEINTRESOURCEA(ids::dialogId), parent, missingFilesDialogProc,
                         reinterpret_cast<LPARAM>(&record));
}

INT_PTR CALLBACK missingFilesDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* record = reinterpret_cast<MissingFilesDialogRecord*>(lParam);
      // Leaving before the user data is set is what makes recordOf return null for later commands.
      if (!record || !record->files) return TRUE;
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      fillList(dialog, *record->files);
      CheckDlgButton(dialog, ids::checkAgainId, record->checkAgain ? BST_CHECKED : BST_UNCHECKED);
      centreInWorkArea(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      MissingFilesDialogRecord* record = recordOf(dialog);
      const int id = LOWORD(wParam);
      if (id == ids::continueId || id == ids::cancelId) {
        // Without a record the buttons still close the dialog.
        if (record) record->checkAgain = IsDlgButtonChecked(dialog, ids::checkAgainId) == BST_CHECKED ? 1 : 0;
        EndDialog(dialog, id);
      } else if (record && id == ids::copyId) {
        copyList(*record->files);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}
