// OpenEXR files for host bitmaps, through the host's EXR module (see exrcodec.h), which is
// loaded on the first call. Without the module a write answers BMMRES_IOERROR with ELIBACC in
// errno and a read BMMRES_NODRIVER; the host's system log says why the module was not loaded.
#pragma once

#include "host/bitmap.h"

#include <memory>

// Writes the storage as RGBA scan lines, half or 32-bit float channels, with the storage's
// pixel aspect. A file that could not be written completely is removed and an error returned.
// A failed write answers BMMRES_IOERROR with the system's reason left in errno.
BMMRES writeExrFile(const char *fileName, const BitmapStorage &storage, bool fullFloat);

// Reads the R, G, B and A channels of a scan-line or tiled EXR file (any pixel type; missing
// colour channels read 0, a missing alpha 1; a file of luminance, Y with or without chroma,
// reads as its colours) into BMM_FLOAT_RGBA_32 storage of the display window's size, with the
// pixels outside the data window black and clear, and fills info's size, type and aspect. The
// file is checked before it is decoded and the data window's pixel count bounded by the file's
// size; malformed files give an error.
std::unique_ptr<BitmapStorage> readExrFile(const char *fileName, BitmapInfo &info, BMMRES &status);
