/*
 * Passes two dialog events on to the fur object being edited: the start of the dialog and a press
 * of the update button.
 */
#include "furrolloutprocs.h"

#include "furdialogs.h"
#include "kelofur.h"

namespace fur {

INT_PTR FurParamsDlgProc::DlgProc(TimeValue t, IParamMap2 *map, HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG && fur_ != nullptr) fur_->updateParamsUI(t, map);
  return FALSE;
}

INT_PTR FurDisplayDlgProc::DlgProc(TimeValue t, IParamMap2 *, HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == furdialogs::manualUpdateId && fur_ != nullptr) {
    // Rebuilt before the notification, so that the redraw it causes finds the new strands.
    fur_->updatePreview(t, 1);
    fur_->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  }
  return FALSE;
}

}  // namespace fur
