// The core's value types as the host's and back: both keep three floats per point and row-vector
// transforms, so the conversions copy components.
#pragma once

#include "host/matrix3.h"
#include "host/point.h"
#include "sobrane/transform.h"
#include "sobrane/vector.h"

inline Point3 toPoint3(const KUtils::Vector& v) { return Point3(v.x, v.y, v.z); }

inline KUtils::Vector toVector(const Point3& p) { return KUtils::Vector(p.x, p.y, p.z); }

// The transform's three rows and translation set row by row into a matrix that starts without
// identity flags, so the flags tell only what SetRow found.
inline Matrix3 toMatrix3(const KUtils::Transform& t) {
  Matrix3 m;
  for (int row = 0; row < 3; row++) m.SetRow(row, toPoint3(t.m[row]));
  m.SetRow(3, toPoint3(t.offs));
  return m;
}
