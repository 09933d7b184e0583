// Host rotations: an angle around an axis, and the unit quaternion of a rotation.
#pragma once

#include "host/point.h"

class Matrix3;

class AngAxis {
public:
  Point3 axis{0.0f, 0.0f, 1.0f};
  float angle = 0.0f;

  AngAxis() = default;
  AngAxis(const Point3 &axis, float angle) : axis(axis), angle(angle) {}
};

class Quat {
public:
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  // The identity rotation.
  Quat() = default;
  Quat(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
  // The right-handed rotation by aa.angle radians about aa.axis; a zero axis gives the identity.
  explicit Quat(const AngAxis &aa);

  // Rotation a followed by rotation b, in the order of Matrix3 products.
  Quat operator*(const Quat &q) const;
  bool operator==(const Quat &q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  // Unit length; the zero quaternion becomes the identity.
  Quat Normalize() const;
  // The opposite rotation of a unit quaternion.
  Quat Conjugate() const { return {-x, -y, -z, w}; }
  // Writes the rotation into m, which gets no scale and no translation.
  void MakeMatrix(Matrix3 &m) const;
};
