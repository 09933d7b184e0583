#include "wincontrols.h"

#include "winitemlist.h"
#include "winwindow.h"

namespace kwin32 {

// A label: its text is the window's; with SS_NOTIFY a click tells the parent STN_CLICKED.
LRESULT CALLBACK staticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONUP && (GetWindowLongPtrA(window, GWL_STYLE) & SS_NOTIFY)) {
    notifyParent(window, STN_CLICKED);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kwin32
