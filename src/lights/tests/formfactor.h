// Closed forms that the area light's tests compare against.
#pragma once

#include <cmath>
#include <numbers>

namespace lighttest {

// The form factor from a point to the rectangle [0, a] x [0, b] in a parallel plane at height h
// above it, the point under the corner (0, 0); signed for negative a or b.
inline double cornerFormFactor(double a, double b, double h) {
  const double sa = a < 0.0 ? -1.0 : 1.0, sb = b < 0.0 ? -1.0 : 1.0;
  a = std::fabs(a);
  b = std::fabs(b);
  const double ra = std::sqrt(a * a + h * h), rb = std::sqrt(b * b + h * h);
  return sa * sb * (a / ra * std::atan(b / ra) + b / rb * std::atan(a / rb)) / (2.0 * std::numbers::pi);
}

// The form factor from an upward-facing point to the rectangle [x0, x1] x [y0, y1] (relative to
// the point) in a parallel plane at height h: the irradiance under a uniform radiance L is
// pi L times it.
inline double rectangleFormFactor(double x0, double x1, double y0, double y1, double h) {
  return cornerFormFactor(x1, y1, h) - cornerFormFactor(x0, y1, h) - cornerFormFactor(x1, y0, h) +
         cornerFormFactor(x0, y0, h);
}

}  // namespace lighttest
