// The image filter of renders that use no filter kernel: each sample counts fully for the pixel
// whose square it falls in.
#pragma once

#include "sobrane/imagefilter.h"

class PixelBoxFilter : public KUtils::ImageFilter {
public:
  explicit PixelBoxFilter(float halfSize) : halfSize(halfSize) {}
  // The half-size.
  double getSupport() override { return halfSize; }
  // 1 inside the square |x| <= half-size and |y| <= half-size (edges included), else 0.
  float getWeight(float x, float y) override;

private:
  float halfSize;
};
