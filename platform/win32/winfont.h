// Logical fonts, as the font dialogs and text output describe them.
#pragma once

#include "wintypes.h"

constexpr int LF_FACESIZE = 32;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr LONG FW_NORMAL = 400;

// Field order is the record's documented order; files write it field by field.
struct LOGFONTA {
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
};
typedef LOGFONTA LOGFONT;
