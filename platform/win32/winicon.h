// Icons made from bitmaps, and the window's icon query. An icon keeps copies of its colour and
// mask bitmaps as they were when it was made (winhooks.h shows them).
#pragma once

#include "wintypes.h"

#define WM_GETICON 0x007F
#define ICON_SMALL 0
#define ICON_BIG 1

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// An icon of the colour bitmap's size; null when either bitmap is missing or their sizes differ.
HICON CreateIconIndirect(PICONINFO info);
// FALSE for a handle that is not a live icon.
BOOL DestroyIcon(HICON icon);
