// Headless GDI. Device contexts of windows record what is drawn on them (winhooks.h); memory
// device contexts draw into the bitmap selected into them, which holds real 32-bit pixels
// (blue, green, red, unused bytes; DIB sections expose them). Fonts have fixed metrics:
//   P (pixels) = |lfHeight|, or 16 when lfHeight is 0 (cell and character height are not told
//   apart); tmHeight = P, tmAscent = P - P / 5, tmDescent = P / 5, no leading;
//   tmAveCharWidth = (P + 1) / 2 and every character advances by it; tmMaxCharWidth = P.
// A text's extent is (characters x tmAveCharWidth, tmHeight). In pixels each character but the
// blank is drawn as the built-in fixed-cell glyph: its whole cell but the cell's last column, in
// the text colour; with OPAQUE the text's extent is first filled with the background colour.
// The screen has 96 dots per inch.
#pragma once

#include "wintypes.h"

#define LF_FACESIZE 32

typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
typedef LOGFONTA LOGFONT;

typedef struct tagTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA, *LPTEXTMETRICA;
typedef TEXTMETRICA TEXTMETRIC;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

#define BI_RGB 0L
#define DIB_RGB_COLORS 0

#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_TT_PRECIS 4
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0

#define TRANSPARENT 1
#define OPAQUE 2

#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14

#define SRCCOPY 0x00CC0020
#define PATCOPY 0x00F00021
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_SINGLELINE 0x00000020
#define DT_NOPREFIX 0x00000800
#define DT_CALCRECT 0x00000400

#define CLR_INVALID 0xFFFFFFFF

// Window device contexts (GetDC) record; ReleaseDC frees them. A memory context starts with a
// 1 x 1 bitmap of its own selected.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Answers the object of the same kind selected before; null for an unknown object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects are not deleted; FALSE for an unknown object.
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
// Fills buffer (at most size bytes) with the object's BITMAP or LOGFONTA; answers the bytes
// written, or the record's size when buffer is null; 0 for other objects.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);

HBRUSH CreateSolidBrush(COLORREF color);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
// A bitmap with real pixels, cleared to black.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Only 32-bit BI_RGB sections; a negative biHeight is top-down. *bits receives the pixels,
// which live until DeleteObject. Null for other formats or sizes.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Bitmap resource id of the module: a BITMAPINFOHEADER with 24- or 32-bit BI_RGB rows. Null
// for a missing resource, another format, or rows that the resource's size does not hold.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
int GetDeviceCaps(HDC dc, int index);
BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
// a x b / c rounded half away from zero; -1 when c is 0 or the result overflows.
int MulDiv(int a, int b, int c);

// A brush handle or a system colour index + 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
// count -1: up to the terminator. Aligns the text in rect (DT_LEFT, DT_CENTER, DT_RIGHT, and
// DT_VCENTER with DT_SINGLELINE); DT_CALCRECT only sets rect's right and bottom. Answers the
// text's height.
int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);
// Puts a 32-bit BI_RGB bitmap (negative biHeight: rows from the top) at x, y: the source area
// from sourceX, sourceY, width x height, clipped to the bitmap. The bits must hold every row
// (startScan 0, lines the bitmap's height). Recorded with the pixels put (winhooks.h) and drawn
// into a memory context's bitmap; answers the lines given, 0 for another format or bad sizes.
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT lines, const VOID* bits, const BITMAPINFO* info, UINT usage);
// Copies pixels between bitmaps; recorded in every case.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
