// The console window of the render log: a window of its own, on a thread of its own, that shows
// the newest log lines on bands coloured by level (ConsoleWindowData). Other threads reach it
// only through synchronous window messages.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class WinConsole {
 public:
  WinConsole();
  // Shuts a remaining window down.
  ~WinConsole();
  WinConsole(const WinConsole&) = delete;
  WinConsole& operator=(const WinConsole&) = delete;

  // Registers the class "KELOCONSOLE" and starts the window thread, which creates the hidden
  // window owned by parent; returns once it has. Answers the thread's handle, 0 when the class could not be
  // registered, or the existing window when there is one.
  uintptr_t Init(HINSTANCE instance, const char* title, HWND parent);
  void show();
  void hide();
  // Returns once the window's thread has stored the line; nothing without a window.
  void addText(int level, const char* text);
  // Closes the window and waits up to 2000 ms for its thread, answering this thread's messages
  // meanwhile; unregisters the class in every case.
  void shutdown();

  // The console window; null until the window thread has created it and after shut-down.
  HWND window() const { return windowHandle.load(); }

 private:
  static void threadMain(void* console);
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND parentWindow = nullptr;
  // Written by the window's thread, read by the log writer and shutdown on theirs.
  std::atomic<HWND> windowHandle{nullptr};
  char title[512] = {};
  HINSTANCE moduleInstance = nullptr;
  std::atomic<int> threadRunning{0};
  // Set by the window thread once it has tried to create the window.
  HANDLE created = nullptr;
};
