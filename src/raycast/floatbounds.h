// Floats that hold values computed in double precision: the trees' bounds must contain the exact
// geometry, and a value rounded to the nearest float may fall inside it.
#pragma once

#include <cmath>

// The largest float not above x.
inline float floatAtOrBelow(double x) {
  float f = static_cast<float>(x);
  return f > x ? std::nextafter(f, -INFINITY) : f;
}

// The smallest float not below x.
inline float floatAtOrAbove(double x) {
  float f = static_cast<float>(x);
  return f < x ? std::nextafter(f, INFINITY) : f;
}
