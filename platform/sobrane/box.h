// The core library's axis-aligned box of floats.
#pragma once

#include "sobrane/vector.h"

namespace KUtils {

class Box {
public:
  Vector pmin, pmax;

  // An empty box.
  constexpr Box() { init(); }
  constexpr Box(const Vector& pmin, const Vector& pmax) : pmin(pmin), pmax(pmax) {}

  // Makes the box empty: minimum 1e20 and maximum -1e20 on every axis, so that any point grows it.
  constexpr void init() {
    pmin = Vector(1e20f, 1e20f, 1e20f);
    pmax = Vector(-1e20f, -1e20f, -1e20f);
  }

  // True when, on some axis, the maximum plus eps is not at least the minimum; a NaN coordinate
  // counts as empty. A point box is not empty; a box inverted by less than eps is not empty either.
  constexpr bool isEmpty(float eps = 0.0f) const {
    for (int axis = 0; axis < 3; axis++)
      if (!(pmax[axis] + eps >= pmin[axis])) return true;
    return false;
  }

  // Grows the box to hold the point.
  constexpr Box& operator+=(const Vector& p) {
    for (int axis = 0; axis < 3; axis++) {
      if (p[axis] < pmin[axis]) pmin[axis] = p[axis];
      if (p[axis] > pmax[axis]) pmax[axis] = p[axis];
    }
    return *this;
  }
  // Grows the box to hold the other box; an empty other box changes nothing.
  constexpr Box& operator+=(const Box& b) {
    for (int axis = 0; axis < 3; axis++) {
      if (b.pmin[axis] < pmin[axis]) pmin[axis] = b.pmin[axis];
      if (b.pmax[axis] > pmax[axis]) pmax[axis] = b.pmax[axis];
    }
    return *this;
  }

  // Widens every side by d.
  constexpr void expand(float d) {
    pmin -= Vector(d, d, d);
    pmax += Vector(d, d, d);
  }

  // Squared distance from p to the box, 0 inside. A coordinate equal to the maximum counts as
  // outside on that axis, where it contributes 0.
  constexpr float distanceSquared(const Vector& p) const {
    // Each axis falls below the minimum, from the minimum up to (not including) the maximum, or at
    // and above the maximum; only the outer two contribute, against the nearest face.
    float sum = 0.0f;
    for (int axis = 0; axis < 3; axis++) {
      float d;
      if (p[axis] < pmin[axis])
        d = p[axis] - pmin[axis];
      else if (p[axis] >= pmax[axis])
        d = p[axis] - pmax[axis];
      else
        continue;
      sum += d * d;
    }
    return sum;
  }
};

}  // namespace KUtils
