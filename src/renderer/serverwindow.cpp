/*
 * Swaps the main window's procedure for one that loads a scene on request and passes other
 * messages to the saved previousProc.
 */
#include "renderer/serverwindow.h"

#include "host/coreinterface.h"

namespace {

WNDPROC previousProc = nullptr;

}  // namespace

void installMainWindowHook() {
  HWND window = GetCOREInterface()->GetMainHWnd();
  if (!window) return;
  const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
  // A second installation would save serverWindowProc as its own predecessor, and it would then
  // call itself endlessly.
  if (current == serverWindowProc) return;
  previousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(serverWindowProc)));
}

void removeMainWindowHook() {
  HWND window = GetCOREInterface()->GetMainHWnd();
  if (!window) return;
  // If another procedure was installed on top, restoring ours would cut it out, so the hook stays.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)) != serverWindowProc) return;
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc));
  previousProc = nullptr;
}

LRESULT CALLBACK serverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == serverLoadSceneMessage)
    return GetCOREInterface()->LoadFromFile(reinterpret_cast<const char*>(lParam), FALSE);
  return CallWindowProcA(previousProc, window, message, wParam, lParam);
}
