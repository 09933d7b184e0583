// The host's EXR module (libhostexr.so, beside the host library), the one part of the host that
// links OpenEXR. The host library loads it on the first EXR file it meets, so that a process that
// never meets one does not load OpenEXR. The module knows files and pixels only; bitmaps stay
// with the host library, which the module does not link.
#pragma once

#include "host/bitmap.h"

#include <vector>

// An RGBA image, row by row from the top.
struct ExrImage {
  int width = 0;
  int height = 0;
  float aspect = 1.0f;
  std::vector<BMM_Color_fl> pixels;
};

// The module's coding functions. Paths are file system paths, already mapped.
struct ExrCodec {
  // Writes the image as writeExrFile writes a storage, with the same results.
  BMMRES (*write)(const char *path, const ExrImage &image, bool fullFloat);
  // Reads the file as readExrFile does into an image of the display window's size; on an error
  // the image is left empty.
  BMMRES (*read)(const char *path, ExrImage &image);
};

// The module's one export.
extern "C" const ExrCodec *HostExrCodec();
inline constexpr const char *kExrCodecEntry = "HostExrCodec";
inline constexpr const char *kExrModuleFile = "libhostexr.so";
