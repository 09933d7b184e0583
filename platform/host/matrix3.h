// The host's 4 x 3 transform for row vectors: rows 0-2 are the images of the axes, row 3 the
// translation; a point p maps to p.x * row0 + p.y * row1 + p.z * row2 + row3.
#pragma once

#include "host/point.h"

#include <windows.h>

class Quat;

// Identity flags: which parts are known to be identity (the values are kept in step by every
// operation; SetRow and direct row access clear or keep them as documented).
constexpr DWORD POS_IDENT = 1;
constexpr DWORD ROT_IDENT = 2;
constexpr DWORD SCL_IDENT = 4;
constexpr DWORD MAT_IDENT = POS_IDENT | ROT_IDENT | SCL_IDENT;

class Matrix3 {
public:
  // All zero with flags 0.
  Matrix3() = default;
  // The identity when init is nonzero, else all zero with flags 0.
  explicit Matrix3(BOOL init);
  Matrix3(const Point3 &row0, const Point3 &row1, const Point3 &row2, const Point3 &row3);

  // Direct row access (0-3, unchecked) leaves the flags alone; call ValidateFlags after writing.
  Point3 &operator[](int i) { return rows_[i]; }
  const Point3 &operator[](int i) const { return rows_[i]; }
  Point3 GetRow(int i) const { return rows_[i]; }
  // Row 3 clears POS_IDENT, rows 0-2 clear ROT_IDENT and SCL_IDENT.
  void SetRow(int i, const Point3 &p);
  Point3 GetTrans() const { return rows_[3]; }
  void SetTrans(const Point3 &p);
  // Zeroes the translation.
  void NoTrans();
  // Makes rows 0-2 unit length, keeping their directions; zero rows stay zero.
  void NoScale();

  void IdentityMatrix();
  void Zero();
  // True when the values are exactly the identity, whatever the flags say.
  bool IsIdentity() const;
  DWORD GetIdentFlags() const { return flags_; }
  void SetIdentFlags(DWORD flags) { flags_ = flags; }
  void ClearIdentFlag(DWORD flag) { flags_ &= ~flag; }
  // Recomputes the identity flags from the values.
  void ValidateFlags();

  Point3 PointTransform(const Point3 &p) const;
  // Applies rows 0-2 only: directions ignore the translation.
  Point3 VectorTransform(const Point3 &v) const;

  // This transform followed by m: p * (a * b) == (p * a) * b.
  Matrix3 operator*(const Matrix3 &m) const;
  Matrix3 &operator*=(const Matrix3 &m);
  bool operator==(const Matrix3 &m) const;

  // Becomes the scale matrix of s (no rotation or translation).
  void SetScale(const Point3 &s);
  // Becomes the rotation of q (no scale or translation).
  void SetRotate(const Quat &q);
  // Follows this transform with a scale by s; the translation is scaled only when trans is set.
  void Scale(const Point3 &s, BOOL trans = FALSE);
  // Follows this transform with a translation by p.
  void Translate(const Point3 &p);

private:
  Point3 rows_[4];
  DWORD flags_ = 0;
};

inline Point3 operator*(const Point3 &p, const Matrix3 &m) { return m.PointTransform(p); }
inline Point3 VectorTransform(const Matrix3 &m, const Point3 &v) { return m.VectorTransform(v); }

// The inverse transform; a singular matrix (or one with non-finite values) has none and
// gives the identity.
Matrix3 Inverse(const Matrix3 &m);
Matrix3 TransMatrix(const Point3 &p);
Matrix3 ScaleMatrix(const Point3 &s);
// Rotations by angle radians, right-handed about the axis (counter-clockwise looking down the
// axis toward the origin).
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
// The axis need not be unit length; a zero axis gives the identity.
Matrix3 RotAngleAxisMatrix(const Point3 &axis, float angle);
