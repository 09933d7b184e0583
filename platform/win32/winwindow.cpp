#include "winwindow.h"

#include "winerror.h"
#include "winthread.h"

#include <map>
#include <mutex>

namespace {

struct Window {
  WNDPROC procedure;
  DWORD thread;
};

std::mutex& windowMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<HWND, Window>& windows() {
  static std::map<HWND, Window> table;
  return table;
}

}  // namespace

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                     HINSTANCE instance, LPVOID) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  if (!GetClassInfoExA(instance, className, &windowClass)) return nullptr;
  std::lock_guard<std::mutex> lock(windowMutex());
  // Window handles lie far above the cursor handles of winuser.cpp and are never reused.
  static ULONG_PTR nextHandle = 0x40000000;
  auto window = reinterpret_cast<HWND>(nextHandle);
  nextHandle += 4;
  windows()[window] = {windowClass.lpfnWndProc, GetCurrentThreadId()};
  return window;
}

BOOL DestroyWindow(HWND window) {
  std::lock_guard<std::mutex> lock(windowMutex());
  if (windows().erase(window) == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL IsWindow(HWND window) { return kwin32::findWindow(window, nullptr, nullptr) ? TRUE : FALSE; }

namespace kwin32 {

bool findWindow(HWND window, WNDPROC* procedure, DWORD* thread) {
  std::lock_guard<std::mutex> lock(windowMutex());
  auto it = windows().find(window);
  if (it == windows().end()) return false;
  if (procedure) *procedure = it->second.procedure;
  if (thread) *thread = it->second.thread;
  return true;
}

}  // namespace kwin32
