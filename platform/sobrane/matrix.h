// The core library's 3x3 float matrix, kept as three row vectors. Points multiply from the left
// (p * M = p.x·m[0] + p.y·m[1] + p.z·m[2]), so A * B applies A first, then B.
#pragma once

#include "sobrane/vector.h"

namespace KUtils {

class Matrix {
public:
  Vector m[3];

  // Leaves the values unset.
  Matrix() = default;
  // Kind 1 makes the identity, kind 0 all zeros; any other kind leaves the values unset.
  constexpr explicit Matrix(int kind) {
    if (kind == 1) {
      m[0] = Vector(1.0f, 0.0f, 0.0f);
      m[1] = Vector(0.0f, 1.0f, 0.0f);
      m[2] = Vector(0.0f, 0.0f, 1.0f);
    } else if (kind == 0) {
      m[0] = m[1] = m[2] = Vector(0.0f, 0.0f, 0.0f);
    }
  }
  constexpr Matrix(const Vector& row0, const Vector& row1, const Vector& row2) : m{row0, row1, row2} {}

  constexpr Vector& operator[](int row) { return m[row]; }
  constexpr const Vector& operator[](int row) const { return m[row]; }

  float determinant() const;
  Matrix transpose() const;
  // Inverse through the cofactors; a singular matrix (determinant 0) gives non-finite values.
  Matrix inverse() const;
};

// Row vector times matrix: the point or direction p mapped by M.
constexpr Vector operator*(const Vector& p, const Matrix& a) { return p.x * a.m[0] + p.y * a.m[1] + p.z * a.m[2]; }

// A followed by B: p * (A * B) == (p * A) * B.
constexpr Matrix operator*(const Matrix& a, const Matrix& b) { return Matrix(a.m[0] * b, a.m[1] * b, a.m[2] * b); }

// File-local constants: every source that includes this header has its own, ready before its code runs.
constexpr Matrix identityMatrix(1);
constexpr Matrix zeroMatrix(0);

}  // namespace KUtils
