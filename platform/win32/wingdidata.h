// What the layer's own sources use of GDI beyond <windows.h>: the fixed font metrics and the
// window drawing record. Not part of <windows.h>.
#pragma once

#include "wingdi.h"

#include <vector>

namespace kwin32 {

// The documented metrics (wingdi.h) of a logical font.
TEXTMETRICA fontMetrics(const LOGFONTA& font);
// The logical font behind a font handle; the default GUI font for null or unknown handles.
LOGFONTA logicalFont(HFONT font);
// The size and pixels (rows from the top, 0x00RRGGBB) of a bitmap; false for another object.
bool bitmapPixels(HGDIOBJ bitmap, LONG* width, LONG* height, std::vector<DWORD>* pixels);
// What a device context draws on: its window, or the bitmap selected into a memory context with
// its pixels (rows as the bitmap stores them, bottom row first unless topDown). The pixels live
// until the bitmap is deleted. false for an unknown context.
struct DrawingSurface {
  HWND window;
  DWORD* pixels;
  LONG width;
  LONG height;
  bool topDown;
};
bool drawingSurface(HDC dc, DrawingSurface* surface);
// Records a scroll of a window's client area (ScrollWindowEx).
void recordScroll(HWND window, const RECT& area, int dx, int dy);

}  // namespace kwin32
