#include "sobrane/matrix.h"

namespace KUtils {

float Matrix::determinant() const { return m[0] * (m[1] ^ m[2]); }

Matrix Matrix::transpose() const {
  return Matrix(Vector(m[0].x, m[1].x, m[2].x), Vector(m[0].y, m[1].y, m[2].y), Vector(m[0].z, m[1].z, m[2].z));
}

Matrix Matrix::inverse() const {
  // The columns of the inverse are the cross products of the rows, over the determinant.
  Matrix inv = Matrix(m[1] ^ m[2], m[2] ^ m[0], m[0] ^ m[1]).transpose();
  float invDet = 1.0f / determinant();
  for (Vector& row : inv.m) row *= invDet;
  return inv;
}

}  // namespace KUtils
