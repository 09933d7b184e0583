// The fixed display of the headless platform: system colours, screen metrics and the work area.
// The screen is 1920 x 1080 pixels; the work area (and the full-screen client area) is
// 1920 x 1040 at the origin; scroll bars are 17 pixels wide, captions 23 high.
#pragma once

#include "wintypes.h"

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_3DFACE COLOR_BTNFACE

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17

#define SPI_GETWORKAREA 0x0030

// The colour of a system colour index; 0 for an unknown index.
DWORD GetSysColor(int index);
// A brush of that system colour (not to be deleted); null for an unknown index.
HBRUSH GetSysColorBrush(int index);
// 0 for an unknown index.
int GetSystemMetrics(int index);
// Only SPI_GETWORKAREA, into the RECT at parameter.
BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID parameter, UINT winIni);
