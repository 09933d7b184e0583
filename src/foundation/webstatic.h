// The hyperlink control: a static window that paints a bitmap resource and opens the address of
// the link area clicked with the program registered for ".htm" files. Its window class is
// "TanzoWebStatic"; copyToClipboard lives here too.
#pragma once

#include <windows.h>

// Stores instance for later resource loads and registers the class (style 0, procedure
// webStaticProc, no cursor, background or menu); the class atom, or 0 when the class exists.
ATOM registerWebStaticClass(HINSTANCE instance);
// Unregisters the class of instance; FALSE when it was not registered.
BOOL unregisterWebStaticClass(HINSTANCE instance);
// The class's window procedure; also the procedure of every window a WebStatic is attached to.
LRESULT CALLBACK webStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Puts text with its terminator on the clipboard as CF_TEXT: 0, or -1 when the clipboard cannot
// be opened or takes no data. The clipboard is closed again on every path once opened.
int copyToClipboard(const char* text);

class WebStatic {
 public:
  static constexpr int maxLinks = 5;

  // Null, and nothing touched, when window is null or -1. Otherwise attaches a new control to
  // the window and, for a bitmapId other than 0, loads that bitmap and sizes the window to it
  // without moving it. A missing bitmap leaves the window's size and paints nothing.
  static WebStatic* create(HWND window, int bitmapId);
  // Detaches the control from its window (later messages find none) and frees it with its bitmap.
  static void destroy(WebStatic* control);

  // Adds a link area in client coordinates; address is not copied and must outlive the control.
  // Ignored once maxLinks are stored.
  void addLink(int x, int y, int width, int height, const char* address);

  // The link under a client point, tried from the last added (edges included), or -1.
  int hitTest(int x, int y) const;
  // Opens the address of the link under the point: 1 on a link, else 0.
  int click(int x, int y) const;
  void paint() const;

 private:
  struct Link {
    int x, y, width, height;
  };

  WebStatic() = default;
  void loadBitmap(int bitmapId);

  HWND window = nullptr;
  HBITMAP bitmap = nullptr;
  BITMAP bitmapInfo{};
  Link links[maxLinks]{};
  const char* addresses[maxLinks]{};
  int linkCount = 0;
};
