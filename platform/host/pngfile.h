// PNG files for host bitmaps, through libpng.
#pragma once

#include "host/bitmap.h"

#include <memory>

// Writes the storage as 8-bit or 16-bit RGBA, each value clamped to [0, 1] and rounded to the
// depth. A file that could not be written completely is removed and an error returned.
// A failed write answers BMMRES_IOERROR with the system's reason left in errno.
BMMRES writePngFile(const char *fileName, const BitmapStorage &storage, bool sixteenBit);

// Reads any PNG (grey, palette, with or without alpha, 1 to 16 bits; no alpha reads as opaque)
// into BMM_TRUE_32 or, for 16-bit files, BMM_TRUE_64 storage and fills info's size and type.
// The decoded size is bounded by the file's size before anything is allocated; malformed files
// give an error.
std::unique_ptr<BitmapStorage> readPngFile(const char *fileName, BitmapInfo &info, BMMRES &status);
