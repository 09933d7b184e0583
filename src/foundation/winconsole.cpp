/*
 * Runs a log window on a thread of its own and lets other threads use it through messages. Init
 * registers the window class, starts threadMain and waits until that thread has tried to create
 * the window. addText and shutdown send private messages, which windowProcedure handles on the
 * window's thread, so the ConsoleWindowData behind the window is used by that thread alone.
 * windowHandle tells callers whether there is a window, threadRunning tells shutdown when the
 * thread is done.
 */
#include "foundation/winconsole.h"

#include "foundation/consolewindowdata.h"
#include "foundation/debugoutput.h"
#include "wincrt.h"

#include <cstring>

namespace {

const char* const className = "KELOCONSOLE";
constexpr UINT appendMessage = WM_USER + 1;
constexpr UINT closeMessage = WM_USER + 2;
constexpr DWORD shutdownTimeout = 2000;

ConsoleWindowData* dataOf(HWND window) {
  return reinterpret_cast<ConsoleWindowData*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

}  // namespace

WinConsole::WinConsole() { debugPrintf("[WinConsole] Constructor.\n"); }

// A window left running would outlive the object its thread reports to.
WinConsole::~WinConsole() {
  debugPrintf("[WinConsole] Destructor.\n");
  shutdown();
}

uintptr_t WinConsole::Init(HINSTANCE instance, const char* windowTitle, HWND parent) {
  debugPrintf("[WinConsole] Init(), title=%s\n", windowTitle);
  if (HWND existing = windowHandle.load()) return reinterpret_cast<uintptr_t>(existing);
  moduleInstance = instance;
  // A title of 512 or more characters is cut to 511; strncpy writes no terminator then, so the
  // next line does.
  std::strncpy(title, windowTitle, sizeof title - 1);
  title[sizeof title - 1] = '\0';
  parentWindow = parent;
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = className;
  if (!RegisterClassExA(&windowClass)) return 0;
  // Waiting for the window means a shutdown right after Init finds it and ends its thread,
  // instead of leaving the thread running on past the module's unloading.
  created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  uintptr_t thread = _beginthread(threadMain, 0, this);
  // _beginthread gives -1 on failure; no thread would set the event then, and the wait would not
  // end.
  if (thread != static_cast<uintptr_t>(-1)) WaitForSingleObject(created, INFINITE);
  CloseHandle(created);
  created = nullptr;
  return thread;
}

void WinConsole::threadMain(void* argument) {
  auto* console = static_cast<WinConsole*>(argument);
  HWND window = CreateWindowExA(WS_EX_CLIENTEDGE, className, console->title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 320, 240, console->parentWindow, nullptr, console->moduleInstance,
                                nullptr);
  // Set before the handle is published: a shutdown that sees the window must also see a running
  // thread, or it would unregister the class without waiting.
  console->threadRunning = 1;
  console->windowHandle = window;
  SetEvent(console->created);
  if (window) {
    MSG message;
    // Sent messages are handled inside GetMessageA; the loop ends on WM_QUIT, which gives 0 and
    // passes the window filter, and on an error, which gives -1.
    while (GetMessageA(&message, window, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  debugPrintf("[WinConsole] Exitting console window thread (%x)\n", static_cast<unsigned>(GetCurrentThreadId()));
  // Last, as shutdown may let the module go once it sees this.
  console->threadRunning = 0;
}

LRESULT CALLBACK WinConsole::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ConsoleWindowData(window)));
    return 0;
  }
  ConsoleWindowData* data = dataOf(window);
  // CreateWindowExA sends some messages ahead of WM_CREATE, and DestroyWindow sends more after the
  // record is gone; both groups take this default path.
  if (!data) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: data->paint(); return 0;
    // Hiding keeps the record and its lines, so show can bring the window back.
    case WM_CLOSE: ShowWindow(window, SW_HIDE); return 0;
    case WM_WINDOWPOSCHANGED: data->resize(); return 0;
    case WM_VSCROLL: data->verticalScroll(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_HSCROLL: data->horizontalScroll(LOWORD(wParam), HIWORD(wParam)); return 0;
    case appendMessage: data->append(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam)); return 0;
    case closeMessage:
      // The pointer is cleared before the record is deleted, so that messages sent by
      // DestroyWindow do not reach freed memory.
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      PostQuitMessage(0);
      delete data;
      DestroyWindow(window);
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

void WinConsole::show() {
  if (HWND window = windowHandle.load()) ShowWindow(window, SW_SHOW);
}

void WinConsole::hide() {
  if (HWND window = windowHandle.load()) ShowWindow(window, SW_HIDE);
}

void WinConsole::addText(int level, const char* text) {
  if (HWND window = windowHandle.load())
    SendMessageA(window, appendMessage, static_cast<WPARAM>(level), reinterpret_cast<LPARAM>(text));
}

void WinConsole::shutdown() {
  HWND window = windowHandle.load();
  if (!window) return;
  SendMessageA(window, closeMessage, 0, 0);
  DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
  // 32 ms.
  while (threadRunning.load() && GetTickCount() - start < shutdownTimeout) {
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    Sleep(0);
  }
  if (threadRunning.load())
    debugPrintf("[WinConsole] Console window thread did not terminate in the timeout interval\n");
  else
    debugPrintf("[WinConsole] Console window thread terminated\n");
  windowHandle = nullptr;
  UnregisterClassA(className, moduleInstance);
}
