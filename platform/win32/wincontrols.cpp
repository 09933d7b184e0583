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
void registerDialogClass();

void registerStandardClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::pair<const char*, WNDPROC> classes[] = {
        {"Static", staticProcedure},   {"Button", buttonProcedure},     {"Edit", editProcedure},
        {"ListBox", listBoxProcedure}, {"ComboBox", comboBoxProcedure}, {"SysListView32", listViewProcedure},
    };
    for (const auto& [name, procedure] : classes) {
      WNDCLASSEXA windowClass{};
      windowClass.cbSize = sizeof(windowClass);
      windowClass.lpfnWndProc = procedure;
      windowClass.lpszClassName = name;
      kwin32::registerPlatformClass(&windowClass);
    }
    registerDialogClass();
  });
}

}  // namespace kwin32
