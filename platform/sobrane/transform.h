// The core library's affine transform: a 3x3 part and a translation, for row vectors:
// a point p maps to p.x·m[0] + p.y·m[1] + p.z·m[2] + offs, the host's convention.
#pragma once

#include "sobrane/matrix.h"
#include "sobrane/vector.h"

namespace KUtils {

class Transform {
public:
  Matrix m;
  Vector offs;

  // Leaves the values unset.
  Transform() = default;
  // Kind 1 makes the identity, kind 0 all zeros; any other kind leaves the values unset.
  constexpr explicit Transform(int kind) : m(kind) {
    if (kind == 0 || kind == 1) offs = Vector(0.0f, 0.0f, 0.0f);
  }
  constexpr Transform(const Matrix& m, const Vector& offs) : m(m), offs(offs) {}

  // A point: rotated, scaled and moved.
  constexpr Vector transformPoint(const Vector& p) const { return p * m + offs; }
  // A direction or an offset between points: the 3x3 part only, no translation.
  constexpr Vector transformVector(const Vector& v) const { return v * m; }
  // A surface normal: by the inverse transpose of the 3x3 part, so it stays perpendicular to the
  // transformed surface and keeps its side under mirroring; not renormalised.
  Vector transformNormal(const Vector& n) const { return n * m.inverse().transpose(); }

  // The transform that undoes this one; singular 3x3 parts give non-finite values.
  Transform inverse() const {
    Matrix inv = m.inverse();
    return Transform(inv, -(offs * inv));
  }
};

// A followed by B: (A * B).transformPoint(p) == B.transformPoint(A.transformPoint(p)).
constexpr Transform operator*(const Transform& a, const Transform& b) { return Transform(a.m * b.m, a.offs * b.m + b.offs); }

}  // namespace KUtils
