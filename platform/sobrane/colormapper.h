// The core's colour mapping of final channel values, which render channels apply in mapValue.
#pragma once

#include "sobrane/color.h"

namespace KUtils {

class ColorMapper {
public:
  // The mapped colour of c; a and b are the values that the core passes to mapValue with it.
  virtual Color mapColor(const Color& c, double a, double b) = 0;

protected:
  ~ColorMapper() = default;
};

}  // namespace KUtils
