// The part of a render element through which the region-done callback turns the element's channel
// values into pixels of the element's own bitmap. An element's render channel answers it for
// RenderElementOutput::id.
#pragma once

#include "foundation/interfaceholder.h"

class Bitmap;
struct BMM_Color_fl;

class RenderElementOutput : public OwnedInterface {
public:
  static constexpr uint64_t id = 2006100601;

  // Writes the element's colour and alpha for pixel (x, y) into out; value is the element's
  // channel value at the pixel, alpha the pixel's alpha.
  virtual void putPixel(int x, int y, const void* value, BMM_Color_fl* out, float alpha) = 0;
  // The element's bitmap, kept when it registered its channel; null when it has none.
  virtual Bitmap* getBitmap() = 0;
};
