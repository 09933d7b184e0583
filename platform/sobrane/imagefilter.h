// The filter that weighs image samples into pixels.
#pragma once

namespace KUtils {

class ImageFilter {
public:
  virtual ~ImageFilter() = default;
  // Half the width of the filter's footprint, in pixels; samples of a pixel spread over it.
  virtual double getSupport() = 0;
  // The weight of a sample at offset (x, y) pixels from the pixel centre; may be negative.
  virtual float getWeight(float x, float y) = 0;
};

}  // namespace KUtils
