/*
 * Makes and destroys the host's one main window and routes its messages. The core interface holds
 * the only record of the handle, so creation and destruction both test that handle with IsWindow
 * first. Messages pass from mainProcedure to the installed handler, and to DefWindowProcA when it
 * declines.
 */
#include "host/mainwindow.h"

#include "host/coreinterface.h"

namespace {

const char mainClassName[] = "KeloHostMain";

MainWindowHandler &handler() {
  static MainWindowHandler instance;
  return instance;
}

// The host ends through its own shut-down, never through the close box.
LRESULT CALLBACK mainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Dropped before the handler sees it, since DefWindowProcA would destroy the window.
  if (message == WM_CLOSE)
    return 0;
  LRESULT answer = 0;
  if (handler() && handler()(message, wParam, lParam, answer))
    return answer;
  return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

void setMainWindowHandler(MainWindowHandler newHandler) { handler() = std::move(newHandler); }

HWND createHostMainWindow() {
  Interface *core = GetCOREInterface();
  if (IsWindow(core->GetMainHWnd()))
    return core->GetMainHWnd();
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  // The class outlives a destroyed window, so a second creation finds it registered.
  if (!GetClassInfoExA(nullptr, mainClassName, &windowClass)) {
    windowClass.lpfnWndProc = mainProcedure;
    windowClass.lpszClassName = mainClassName;
    kwin32::registerPlatformClass(&windowClass);
  }
  HWND window = CreateWindowExA(0, mainClassName, "Kelo host", WS_OVERLAPPEDWINDOW, 0, 0, 1920, 1040, nullptr,
                                nullptr, nullptr, nullptr);
  core->setMainHWnd(window);
  return window;
}

void destroyHostMainWindow() {
  Interface *core = GetCOREInterface();
  if (IsWindow(core->GetMainHWnd()))
    DestroyWindow(core->GetMainHWnd());
  core->setMainHWnd(nullptr);
}
