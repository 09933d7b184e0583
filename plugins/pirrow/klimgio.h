// KLImgIO: the host bitmap I/O class that opens raw image files (.klimg) as 64-bit bitmaps of
// their colour and alpha channels. It reads only; nothing is ever written.
#pragma once

#include "rifile.h"

#include "host/bitmapio.h"

class ClassDesc2;

class KLImgIO : public BitmapIO {
public:
  int ExtCount() override { return 1; }
  const char *Ext(int n) override;
  const char *LongDesc() override { return "Kelo image format"; }
  const char *ShortDesc() override { return "KLImg"; }
  const char *AuthorName() override { return "Tanzo Group"; }
  const char *CopyrightMessage() override { return "Copyright (C) Tanzo Group"; }
  unsigned int Version() override { return 100; }
  int Capability() override { return BMMIO_READER | BMMIO_EXTENSION; }
  // Dialog resource 101 of the module; none is built in, so nothing shows.
  void ShowAbout(HWND parent) override;
  // Dialog resource 102 of the module; none is built in, so nothing shows.
  BOOL ShowControl(HWND parent, DWORD flag) override;
  // Size from the file's image-size tag, through its tag index; type BMM_TRUE_64 with alpha.
  // BMMRES_BADFILEHEADER for a file that is no raw image or has no size tag.
  BMMRES GetImageInfo(BitmapInfo *info) override;
  // Reads the tags in file order: the first size tag sizes the image, three-float tags of the
  // colour channel (126, or 1) set red, green and blue, those of the alpha channel (125, or 2)
  // set alpha to the mean of their three values; values are clamped to [0, 1]. Pixels that no
  // tag sets stay black and transparent; tag regions are clipped to the image.
  BitmapStorage *Load(BitmapInfo *info, Bitmap *bitmap, BMMRES *status) override;
  // BMMRES_INTERNALERROR when open already or without a bitmap.
  BMMRES OpenOutput(BitmapInfo *info, Bitmap *bitmap) override;
  void DeleteThis() override { delete this; }

private:
  BitmapStorage *loadFile(BitmapInfo *info, Bitmap *bitmap, BMMRES *status);

  RIFile file_;
};

// The class's one descriptor.
ClassDesc2 *klimgIODesc();
// The module instance kept by the entry; null when not attached.
HINSTANCE pirrowInstance();
