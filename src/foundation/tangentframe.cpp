/*
 * Crosses the axis with a fixed direction, then the axis with that result.
 */
#include "foundation/tangentframe.h"

using KUtils::Vector;

void tangentFrame(const Vector& axis, Vector& u, Vector& v) {
  u = axis ^ Vector(0.643782f, 0.98432f, 0.324632f);
  // Nearly parallel vectors give a cross product too short to normalize.
  if (u.lengthSqr() < 1e-12f) u = axis ^ Vector(0.432902f, 0.43223f, 0.908953f);
  u = KUtils::normalize(u);
  v = KUtils::normalize(axis ^ u);
}
