// The host's atmospheric effect: shades the segment of a ray between two points.
#pragma once

#include "host/color.h"
#include "host/interval.h"
#include "host/point.h"
#include "host/reference.h"

class ShadeContext;

class Atmospheric : public ReferenceTarget {
public:
  // Brings the effect to time t, narrowing valid to where it holds; nothing by default.
  virtual void Update(TimeValue, Interval &) {}
  // Shades the segment p0 to p1 (in the context's shading space): colour is added in front of
  // what lies behind, trans multiplies it; isBG is TRUE for a ray that hit nothing. Leaves both
  // unchanged by default.
  virtual void Shade(ShadeContext &, const Point3 &, const Point3 &, Color &, Color &, BOOL = FALSE) {}
};
