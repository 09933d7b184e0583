// The core's value types as the host's and back: both keep three floats per point and row-vector
// transforms, so the conversions copy components.
#pragma once

#include "host/color.h"
#include "host/matrix3.h"
#include "host/point.h"
#include "sobrane/color.h"
#include "sobrane/transform.h"
#include "sobrane/vector.h"

inline Point3 toPoint3(const KUtils::Vector& v) { return Point3(v.x, v.y, v.z); }

inline KUtils::Vector toVector(const Point3& p) { return KUtils::Vector(p.x, p.y, p.z); }

inline Color hostColorOf(const KUtils::Color& c) { return Color(c.r, c.g, c.b); }

inline KUtils::Color coreColorOf(const Color& c) { return KUtils::Color(c.r, c.g, c.b); }

// The matrix's three rows as the 3x3 part, row 3 as the translation.
inline KUtils::Transform toTransform(const Matrix3& m) {
  return KUtils::Transform(KUtils::Matrix(toVector(m.GetRow(0)), toVector(m.GetRow(1)), toVector(m.GetRow(2))),
                           toVector(m.GetRow(3)));
}

// The transform's three rows and translation set row by row into a matrix that starts without
// identity flags, so the flags tell only what SetRow found.
inline Matrix3 toMatrix3(const KUtils::Transform& t) {
  Matrix3 m;
  for (int row = 0; row < 3; row++) m.SetRow(row, toPoint3(t.m[row]));
  m.SetRow(3, toPoint3(t.offs));
  return m;
}
