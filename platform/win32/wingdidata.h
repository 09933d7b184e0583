// What the layer's own sources use of GDI beyond <windows.h>: the fixed font metrics and the
// window drawing record. Not part of <windows.h>.
#pragma once

#include "wingdi.h"

namespace kwin32 {

// The documented metrics (wingdi.h) of a logical font.
TEXTMETRICA fontMetrics(const LOGFONTA& font);
// The logical font behind a font handle; the default GUI font for null or unknown handles.
LOGFONTA logicalFont(HFONT font);
// Records a scroll of a window's client area (ScrollWindowEx).
void recordScroll(HWND window, const RECT& area, int dx, int dy);

}  // namespace kwin32
