#include "host/quat.h"

#include "host/matrix3.h"

#include <cmath>

Quat::Quat(const AngAxis &aa) {
  Point3 axis = aa.axis.Normalize();
  if (axis == Point3())
    return;
  float s = std::sin(aa.angle * 0.5f);
  x = axis.x * s;
  y = axis.y * s;
  z = axis.z * s;
  w = std::cos(aa.angle * 0.5f);
}

Quat Quat::operator*(const Quat &q) const {
  // Applying this rotation first and q second is the Hamilton product q * this.
  const Quat &a = q, &b = *this;
  return {
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat Quat::Normalize() const {
  float l = std::sqrt(x * x + y * y + z * z + w * w);
  if (l == 0.0f)
    return Quat();
  return {x / l, y / l, z / l, w / l};
}

void Quat::MakeMatrix(Matrix3 &m) const {
  Quat q = Normalize();
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // Row i is the image of axis i under the rotation (the column-vector matrix transposed).
  m.SetRow(0, Point3(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy)));
  m.SetRow(1, Point3(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx)));
  m.SetRow(2, Point3(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy)));
  m.SetRow(3, Point3());
  m.ValidateFlags();
}
