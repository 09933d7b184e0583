/*
 * Shows the export settings in a modal dialog and starts the export when it ends with 1. The
 * dialog procedure works directly on the shared settings record, whose address travels through the
 * creation parameter into the window's user slot. Radio buttons, check box and browse results are
 * stored at once, while typed text is read from the edit boxes only on OK.
 */
#include "proxy/meshexportdialog.h"

#include "foundation/moduleinstance.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "proxy/keloproxyresources.h"
#include "proxy/meshexport.h"
#include "proxy/meshexportsettings.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace {

namespace ids = keloproxyresources;

constexpr char caption[] = "Kelo mesh export";
// Only file-system folders, an edit box, the new dialog style.
constexpr UINT folderBrowserFlags = 0x51;

// Valid only after WM_INITDIALOG has stored the pointer.
MeshExportSettings& settingsOf(HWND dialog) {
  return *reinterpret_cast<MeshExportSettings*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void enableFileControls(HWND dialog, bool enable) {
  for (int id : {ids::exportFileLabel, ids::exportFileEdit, ids::exportFileBrowse})
    EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE);
}

// The buffer holds 511 characters and a terminator, which matches meshExportTextLimit; longer text
// is cut.
std::string itemText(HWND dialog, int id) {
  char text[512] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

void browseFile(HWND dialog, MeshExportSettings& settings) {
  char name[512] = {};
  // At most 511 characters are copied, so the last byte stays zero and ends the string.
  std::strncpy(name, settings.fileName.c_str(), sizeof name - 1);
  OPENFILENAMEA file{};
  file.lStructSize = sizeof file;
  file.hwndOwner = dialog;
  // Pairs of label and pattern, each ended by a null; the literal's own terminator adds the second
  // null that closes the list.
  file.lpstrFilter = "Kelo mesh (*.klmesh)\0*.klmesh\0All files(*.*)\0*.*\0";
  file.nFilterIndex = 1;
  file.lpstrFile = name;
  file.nMaxFile = sizeof name;
  file.lpstrInitialDir = settings.folder.c_str();
  file.lpstrTitle = "Choose destination kelo mesh file";
  file.lpstrDefExt = "klmesh";
  file.Flags = OFN_OVERWRITEPROMPT;
  // The chosen file's name is taken without its folder: the folder field decides where it goes.
  if (GetSaveFileNameA(&file)) {
    const std::string chosen = name;
    const size_t separator = chosen.find_last_of("\\/");
    settings.fileName = boundedExportText(separator == std::string::npos ? chosen : chosen.substr(separator + 1));
  }
  SetDlgItemTextA(dialog, ids::exportFileEdit, settings.fileName.c_str());
}

void browseFolder(HWND dialog, MeshExportSettings& settings) {
  // The folder browser's new dialog style needs COM initialised on this thread.
  CoInitialize(nullptr);
  BROWSEINFOA browse{};
  browse.hwndOwner = dialog;
  browse.lpszTitle = "Choose a folder for the mesh files";
  browse.ulFlags = folderBrowserFlags;
  if (LPITEMIDLIST chosen = SHBrowseForFolderA(&browse)) {
    char path[MAX_PATH] = {};
    // Fails for an item that has no file-system path; the folder then stays as it was.
    if (SHGetPathFromIDListA(chosen, path)) {
      settings.folder = boundedExportText(path);
      SetDlgItemTextA(dialog, ids::exportFolderEdit, path);
    }
    // The shell hands the item list over to the caller, so it is freed whether or not a path came
    // out of it.
    CoTaskMemFree(chosen);
  }
  CoUninitialize();
}

INT_PTR CALLBACK exportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Must come first, since settingsOf on the next line reads this slot.
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    MeshExportSettings& settings = settingsOf(dialog);
    // Clears every button from the first id to the last before checking one, so the two radio ids
    // must stay adjacent (1392 and 1393).
    CheckRadioButton(dialog, ids::exportSingleRadio, ids::exportMultipleRadio,
                     settings.exportMultiple ? ids::exportMultipleRadio : ids::exportSingleRadio);
    SetDlgItemTextA(dialog, ids::exportFileEdit, settings.fileName.c_str());
    SetDlgItemTextA(dialog, ids::exportFolderEdit, settings.folder.c_str());
    CheckDlgButton(dialog, ids::exportProxiesCheck, settings.autoCreateProxies ? BST_CHECKED : BST_UNCHECKED);
    enableFileControls(dialog, settings.exportMultiple == 0);
    return TRUE;
  }
  // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, leave here, before the still
  // empty user slot is read.
  if (message != WM_COMMAND) return FALSE;
  MeshExportSettings& settings = settingsOf(dialog);
  switch (LOWORD(wParam)) {
    case ids::exportSingleRadio:
    case ids::exportMultipleRadio:
      // The automatic radio buttons have already switched when the click arrives, so the state of
      // one tells the choice.
      settings.exportMultiple = IsDlgButtonChecked(dialog, ids::exportSingleRadio) == BST_CHECKED ? 0 : 1;
      enableFileControls(dialog, settings.exportMultiple == 0);
      break;
    case ids::exportProxiesCheck:
      settings.autoCreateProxies = IsDlgButtonChecked(dialog, ids::exportProxiesCheck) == BST_CHECKED ? 1 : 0;
      break;
    case ids::exportFileBrowse:
      browseFile(dialog, settings);
      break;
    case ids::exportFolderBrowse:
      browseFolder(dialog, settings);
      break;
    case ids::exportOk:
      // Both edit boxes are read before EndDialog, while the controls still exist.
      settings.fileName = boundedExportText(itemText(dialog, ids::exportFileEdit));
      settings.folder = boundedExportText(itemText(dialog, ids::exportFolderEdit));
      EndDialog(dialog, 1);
      break;
    case ids::exportCancel:
      EndDialog(dialog, 0);
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace

void showMeshExportDialog() {
  Interface* ip = GetCOREInterface();
  if (ip->GetSelNodeCount() == 0) {
    MessageBoxA(ip->GetMainHWnd(), "No objects selected.", caption, MB_OK);
    return;
  }
  MeshExportSettings& settings = meshExportSettings();
  // The proposed name is replaced at each opening, "Box01" giving "Box01.klmesh", while the folder
  // and both flags keep their last values.
  settings.fileName = boundedExportText(std::string(ip->GetSelNode(0)->GetName()) + ".klmesh");
  // The result is the value given to EndDialog; a dialog that could not be created returns 0 or
  // -1, so nothing is exported then either.
  if (DialogBoxParamA(moduleInstance(), MAKEINTRESOURCEA(ids::exportDialogId), ip->GetMainHWnd(), exportDialogProc,
                      reinterpret_cast<LPARAM>(&settings)) == 1)
    runMeshExport();
}
