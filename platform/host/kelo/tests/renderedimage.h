// An image that a test render wrote, read back through the host's bitmap manager.
#pragma once

#include "host/bitmap.h"

#include <string>
#include <vector>

namespace kelotest {

struct RenderedImage {
  int width = 0, height = 0;
  std::vector<BMM_Color_fl> pixels;
  const BMM_Color_fl &at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Empty when the file cannot be read.
inline RenderedImage loadRenderedImage(const std::string &file) {
  RenderedImage image;
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  if (bitmap == nullptr)
    return image;
  image.width = bitmap->Width();
  image.height = bitmap->Height();
  image.pixels.resize(static_cast<size_t>(image.width * image.height));
  for (int y = 0; y < image.height; y++)
    bitmap->GetPixels(0, y, image.width, &image.pixels[static_cast<size_t>(y * image.width)]);
  bitmap->DeleteThis();
  return image;
}

}  // namespace kelotest
