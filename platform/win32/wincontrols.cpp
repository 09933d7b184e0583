/*
 * Registers the window classes of the standard controls, tying each class name to the procedure
 * that answers its messages. The work happens once per process however often it is asked for, and
 * the dialog class is registered along with the controls. createDialog in windialog.cpp relies on
 * this before it makes a window.
 */
#include "wincontrols.h"

#include "winuser.h"
#include "winwindowdata.h"

#include <mutex>

namespace kwin32 {

LRESULT CALLBACK staticProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK buttonProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK editProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK listBoxProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK comboBoxProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK listViewProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK progressProcedure(HWND, UINT, WPARAM, LPARAM);
void registerDialogClass();

void registerStandardClasses() {
  static std::once_flag once;
  // A thread that arrives during the first registration waits here until it is finished, so no
  // caller goes on with half the classes.
  std::call_once(once, [] {
    const std::pair<const char*, WNDPROC> classes[] = {
        {"Static", staticProcedure},   {"Button", buttonProcedure},     {"Edit", editProcedure},
        {"ListBox", listBoxProcedure}, {"ComboBox", comboBoxProcedure}, {"SysListView32", listViewProcedure},
        {"msctls_progress32", progressProcedure},
    };
    for (const auto& [name, procedure] : classes) {
      WNDCLASSEXA windowClass{};
      windowClass.cbSize = sizeof(windowClass);
      windowClass.lpfnWndProc = procedure;
      windowClass.lpszClassName = name;
      kwin32::registerPlatformClass(&windowClass);
    }
    // Defined in windialog.cpp, beside the dialog procedure that the class needs.
    registerDialogClass();
  });
}

// A rich-edit control holds and edits its text as an edit control does; what it draws is not
// looked at.
void registerRichEditClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = editProcedure;
    windowClass.lpszClassName = "RichEdit20A";
    kwin32::registerPlatformClass(&windowClass);
  });
}

}  // namespace kwin32
