/*
 * Builds, combines and inverts row-vector transforms while keeping identity flags beside the
 * values. A set flag promises an identity part, whereas a clear one promises nothing until
 * ValidateFlags compares the rows exactly. Rotations go through Quat, and the other factories
 * through SetScale or SetTrans.
 */
#include "host/matrix3.h"

#include "host/quat.h"

#include <cmath>

Matrix3::Matrix3(BOOL init) {
  if (init)
    IdentityMatrix();
}

Matrix3::Matrix3(const Point3 &row0, const Point3 &row1, const Point3 &row2, const Point3 &row3)
    : rows_{row0, row1, row2, row3} {
  ValidateFlags();
}

void Matrix3::SetRow(int i, const Point3 &p) {
  rows_[i] = p;
  // Cleared even when p is the identity row; only ValidateFlags sets the flag again.
  flags_ &= i == 3 ? ~POS_IDENT : ~(ROT_IDENT | SCL_IDENT);
}

void Matrix3::SetTrans(const Point3 &p) { SetRow(3, p); }

void Matrix3::NoTrans() {
  rows_[3] = Point3();
  flags_ |= POS_IDENT;
}

void Matrix3::NoScale() {
  for (int i = 0; i < 3; ++i)
    rows_[i] = rows_[i].Normalize();
  ValidateFlags();
}

void Matrix3::IdentityMatrix() {
  rows_[0] = {1.0f, 0.0f, 0.0f};
  rows_[1] = {0.0f, 1.0f, 0.0f};
  rows_[2] = {0.0f, 0.0f, 1.0f};
  rows_[3] = {0.0f, 0.0f, 0.0f};
  flags_ = MAT_IDENT;
}

void Matrix3::Zero() {
  for (Point3 &row : rows_)
    row = Point3();
  flags_ = 0;
}

bool Matrix3::IsIdentity() const { return *this == Matrix3(TRUE); }

void Matrix3::ValidateFlags() {
  flags_ = 0;
  if (rows_[3] == Point3())
    flags_ |= POS_IDENT;
  // This constructor sets its flags through IdentityMatrix, so it does not recurse into
  // ValidateFlags.
  Matrix3 identity(TRUE);
  // Rotation and scale are not told apart: a pure scale by 2 loses ROT_IDENT as well.
  if (rows_[0] == identity[0] && rows_[1] == identity[1] && rows_[2] == identity[2])
    flags_ |= ROT_IDENT | SCL_IDENT;
}

Point3 Matrix3::PointTransform(const Point3 &p) const { return VectorTransform(p) + rows_[3]; }

Point3 Matrix3::VectorTransform(const Point3 &v) const {
  return rows_[0] * v.x + rows_[1] * v.y + rows_[2] * v.z;
}

Matrix3 Matrix3::operator*(const Matrix3 &m) const {
  Matrix3 r;
  // Rows 0-2 are directions and must not pick up m's translation; row 3 is a point and must.
  for (int i = 0; i < 3; ++i)
    r.rows_[i] = m.VectorTransform(rows_[i]);
  r.rows_[3] = m.PointTransform(rows_[3]);
  // Cautious: moves by 5 and then -5 give a zero row 3 with POS_IDENT still clear.
  r.flags_ = flags_ & m.flags_;
  return r;
}

// The product is complete before the assignment, so m may be this matrix.
Matrix3 &Matrix3::operator*=(const Matrix3 &m) { return *this = *this * m; }

bool Matrix3::operator==(const Matrix3 &m) const {
  for (int i = 0; i < 4; ++i)
    if (rows_[i] != m.rows_[i])
      return false;
  return true;
}

void Matrix3::SetScale(const Point3 &s) {
  Zero();
  rows_[0].x = s.x;
  rows_[1].y = s.y;
  rows_[2].z = s.z;
  ValidateFlags();
}

void Matrix3::SetRotate(const Quat &q) { q.MakeMatrix(*this); }

void Matrix3::Scale(const Point3 &s, BOOL trans) {
  // Scaling the rows component by component equals multiplying by ScaleMatrix(s) on the right,
  // except that row 3 stays put without trans.
  for (int i = 0; i < (trans ? 4 : 3); ++i)
    rows_[i] = rows_[i] * s;
  ValidateFlags();
}

void Matrix3::Translate(const Point3 &p) { SetTrans(rows_[3] + p); }

Matrix3 Inverse(const Matrix3 &m) {
  const Point3 &a = m[0], &b = m[1], &c = m[2];
  // The inverse of the rows a, b, c has the columns b x c, c x a, a x b over the determinant.
  Point3 bc = CrossProd(b, c), ca = CrossProd(c, a), ab = CrossProd(a, b);
  float det = DotProd(a, bc);
  if (det == 0.0f || !std::isfinite(det))
    return Matrix3(TRUE);
  float inv = 1.0f / det;
  Matrix3 r;
  r.SetRow(0, Point3(bc.x, ca.x, ab.x) * inv);
  r.SetRow(1, Point3(bc.y, ca.y, ab.y) * inv);
  r.SetRow(2, Point3(bc.z, ca.z, ab.z) * inv);
  // Needs rows 0-2 finished. For a scale by 2 and a move by 6, the inverse has scale 0.5 and move
  // -3, so 1 goes to 8 and back to 1.
  r.SetRow(3, -r.VectorTransform(m[3]));
  // SetRow only clears flags, so identity parts are found again here.
  r.ValidateFlags();
  return r;
}

Matrix3 TransMatrix(const Point3 &p) {
  Matrix3 m(TRUE);
  m.SetTrans(p);
  return m;
}

Matrix3 ScaleMatrix(const Point3 &s) {
  Matrix3 m;
  m.SetScale(s);
  return m;
}

Matrix3 RotateXMatrix(float angle) { return RotAngleAxisMatrix(Point3(1.0f, 0.0f, 0.0f), angle); }

Matrix3 RotateYMatrix(float angle) { return RotAngleAxisMatrix(Point3(0.0f, 1.0f, 0.0f), angle); }

Matrix3 RotateZMatrix(float angle) { return RotAngleAxisMatrix(Point3(0.0f, 0.0f, 1.0f), angle); }

Matrix3 RotAngleAxisMatrix(const Point3 &axis, float angle) {
  Matrix3 m;
  m.SetRotate(Quat(AngAxis(axis, angle)));
  return m;
}
