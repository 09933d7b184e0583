// A ray of the core library: origin p and direction dir (not necessarily unit length).
#pragma once

#include "sobrane/vector.h"

namespace KUtils {

class Ray {
public:
  Vector p, dir;

  // Leaves the values unset.
  Ray() = default;
  constexpr Ray(const Vector& p, const Vector& dir) : p(p), dir(dir) {}

  // The point at parameter t along the ray, in units of dir.
  constexpr Vector point(float t) const { return p + dir * t; }
};

}  // namespace KUtils
