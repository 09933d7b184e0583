// The RGBE reader on arbitrary bytes in a regular (memory) file: the header either fails or gives
// dimensions the file can hold, and the pixels fill at most the array those dimensions size, read
// as the HDRI map reads them (block by block) when its rows fit a block; anything else (a crash,
// an access outside the array, a hang) is a finding.
#include "materials/hdriimage.h"
#include "materials/rgbereader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int descriptor = memfd_create("rgbe", MFD_CLOEXEC);
  if (descriptor < 0 || write(descriptor, data, size) != static_cast<ssize_t>(size) ||
      lseek(descriptor, 0, SEEK_SET) != 0)
    std::abort();
  FILE *file = fdopen(descriptor, "rb");
  if (file == nullptr)
    std::abort();
  int width = 0, height = 0;
  RGBEHeaderInfo info;
  if (readRGBEHeader(file, width, height, &info) == 0) {
    if (width <= 0 || height <= 0 || int64_t(width) * height > rgbeMaxTexels)
      std::abort();
    if (width <= HDRIImage::maxWidth) {
      HDRIImage image;
      if (image.read(file, width, height) == HDRIImage::readOk) {
        if (image.width() != width || image.height() != height)
          std::abort();
        // Every row lies in its block: its ends are read, and RGBE texels are never negative.
        for (int y = 0; y < height; ++y)
          if (image.texel(0, y)[0] < 0.0f || image.texel(width - 1, y)[2] < 0.0f)
            std::abort();
      }
    } else {
      std::vector<float> pixels(size_t(width) * height * 3);
      readRGBEPixels(file, pixels.data(), width, height);
    }
  }
  std::fclose(file);
  return 0;
}
