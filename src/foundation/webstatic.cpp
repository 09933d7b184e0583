#include "foundation/webstatic.h"

namespace {

const char webStaticClassName[] = "TanzoWebStatic";

} // namespace

ATOM registerWebStaticClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = 0;
  windowClass.lpfnWndProc = webStaticProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = webStaticClassName;
  return RegisterClassExA(&windowClass);
}

BOOL unregisterWebStaticClass(HINSTANCE instance) {
  return UnregisterClassA(webStaticClassName, instance);
}

LRESULT CALLBACK webStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A window of the class without an attached control object behaves as a plain window.
  return DefWindowProcA(window, message, wParam, lParam);
}
