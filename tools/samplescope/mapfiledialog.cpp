/*
 * Runs the Windows open or save dialog on one shared request, editing the caller's buffer in
 * place.
 */
#include "mapfiledialog.h"

#include "wincommdlg.h"

bool chooseMapFile(HWND owner, const char* title, bool save, char (&fileName)[512]) {
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  // Pairs of label and pattern; the literal's own final null closes the list.
  dialog.lpstrFilter = "Irradiance map (*.klmap)\0*.klmap\0All files(*.*)\0*.*\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = fileName;
  dialog.nMaxFile = sizeof fileName;
  dialog.lpstrTitle = title;
  dialog.lpstrDefExt = "klmap";
  dialog.Flags = OFN_FILEMUSTEXIST;
  return (save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog)) != FALSE;
}
