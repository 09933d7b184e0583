// The motion-blur trees' bounds of a moving region: a box in the frame that moves with a
// velocity, over a time range.
#pragma once

#include "raycast/floatbounds.h"
#include "sobrane/vector.h"

#include <algorithm>

// A point of a moving face at a time, in double precision, as the build bounds it.
struct MovingPoint {
  double p[3];
  double t;
};

// At a time t in [tmin, tmax] the region lies in [lo + v t, hi + v t]. Dimensions 0-2 are x, y,
// z; dimension 3 is time, whose minimum and maximum are tmin and tmax.
struct VelocityBox {
  KUtils::Vector v{0.0f, 0.0f, 0.0f};
  KUtils::Vector lo{1e20f, 1e20f, 1e20f};
  KUtils::Vector hi{-1e20f, -1e20f, -1e20f};
  float tmin = 1e20f;
  float tmax = -1e20f;

  // Empties box and time range; the velocity stays.
  void init() {
    lo = KUtils::Vector(1e20f, 1e20f, 1e20f);
    hi = KUtils::Vector(-1e20f, -1e20f, -1e20f);
    tmin = 1e20f;
    tmax = -1e20f;
  }

  float getMin(int dimension) const { return dimension < 3 ? lo[dimension] : tmin; }
  float getMax(int dimension) const { return dimension < 3 ? hi[dimension] : tmax; }

  // The same region bounded in the frame that moves with w: each side moves by the most that
  // the velocity difference carries it over the time range, out to the float beyond it.
  VelocityBox relativeTo(const KUtils::Vector& w) const {
    VelocityBox out = *this;
    out.v = w;
    for (int axis = 0; axis < 3; axis++) {
      double d = static_cast<double>(v[axis]) - w[axis];
      double early = d * tmin;
      double late = d * tmax;
      double low = lo[axis] + std::min(early, late);
      double high = hi[axis] + std::max(early, late);
      out.lo[axis] = floatAtOrBelow(low);
      out.hi[axis] = floatAtOrAbove(high);
    }
    return out;
  }

  // Grows box and time range by other, which must share the velocity.
  void grow(const VelocityBox& other) {
    for (int axis = 0; axis < 3; axis++) {
      lo[axis] = std::min(lo[axis], other.lo[axis]);
      hi[axis] = std::max(hi[axis], other.hi[axis]);
    }
    tmin = std::min(tmin, other.tmin);
    tmax = std::max(tmax, other.tmax);
  }

  // Grows box and time range by the absolute point at its time, out to the floats around it.
  void addPoint(const MovingPoint& point) {
    for (int axis = 0; axis < 3; axis++) {
      double framed = point.p[axis] - static_cast<double>(v[axis]) * point.t;
      lo[axis] = std::min(lo[axis], floatAtOrBelow(framed));
      hi[axis] = std::max(hi[axis], floatAtOrAbove(framed));
    }
    tmin = std::min(tmin, floatAtOrBelow(point.t));
    tmax = std::max(tmax, floatAtOrAbove(point.t));
  }

  // Narrows box and time range to other's, which must share the velocity.
  void clip(const VelocityBox& other) {
    for (int axis = 0; axis < 3; axis++) {
      lo[axis] = std::max(lo[axis], other.lo[axis]);
      hi[axis] = std::min(hi[axis], other.hi[axis]);
    }
    tmin = std::max(tmin, other.tmin);
    tmax = std::min(tmax, other.tmax);
  }

  // Copies of the box cut at position on axis (3: time): lower ends there, upper starts there.
  void split(int axis, float position, VelocityBox& lower, VelocityBox& upper) const {
    lower = *this;
    upper = *this;
    if (axis < 3) {
      lower.hi[axis] = position;
      upper.lo[axis] = position;
    } else {
      lower.tmax = position;
      upper.tmin = position;
    }
  }
};
