/*
 * Pins down the matrix conventions: what the integer constructor builds, that vectors are rows
 * multiplied from the left, and that inverse and determinant agree with values worked out by hand.
 */
#include "sobrane/matrix.h"

#include <gtest/gtest.h>

#include "mathtest.h"

using KUtils::Matrix;
using KUtils::Vector;

TEST(Matrix, IntegerKindsAndFileConstants) {
  expectNear(Matrix(1), Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), 0.0f);
  expectNear(Matrix(0), Matrix(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0)), 0.0f);
  expectNear(KUtils::identityMatrix, Matrix(1), 0.0f);
  expectNear(KUtils::zeroMatrix, Matrix(0), 0.0f);
}

TEST(Matrix, RowVectorProductAppliesLeftOperandFirst) {
  Matrix a(Vector(1, 2, 0), Vector(0, 1, 0), Vector(0, 0, 3));
  Matrix b(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1));
  Vector p(1, 2, 3);
  // The vector weights the rows: 1 * (1, 2, 0) + 2 * (0, 1, 0) + 3 * (0, 0, 3) = (1, 4, 9).
  expectNear(p * a, Vector(1, 4, 9));
  expectNear(p * (a * b), (p * a) * b);
  expectNear(a.transpose()[0], Vector(1, 0, 0));
  expectNear(a.transpose()[1], Vector(2, 1, 0));
}

TEST(Matrix, InverseAndDeterminant) {
  struct Case {
    const char* name;
    Matrix m;
    float determinant;
  } cases[] = {
      {"identity", Matrix(1), 1.0f},
      {"scale", Matrix(Vector(2, 0, 0), Vector(0, 4, 0), Vector(0, 0, 0.5f)), 4.0f},
      {"mirror", Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), -1.0f},
      {"shear", Matrix(Vector(1, 0.5f, 0), Vector(0, 1, 0), Vector(0.25f, 0, 2)), 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.m.determinant(), c.determinant, 1e-5f);
    // Checked from both sides, because a wrong inverse could pass a test of only one product.
    expectNear(c.m * c.m.inverse(), Matrix(1));
    expectNear(c.m.inverse() * c.m, Matrix(1));
  }
}
