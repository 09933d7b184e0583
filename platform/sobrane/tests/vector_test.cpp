/*
 * Checks the vector operators on small cases worked by hand: ^ is the cross product, * between two
 * vectors the dot product, and [] reaches the components by axis for reading and writing.
 */
#include "sobrane/vector.h"

#include <gtest/gtest.h>

#include "mathtest.h"

using KUtils::Vector;

TEST(Vector, CrossProductIsRightHanded) {
  expectNear(Vector(1, 0, 0) ^ Vector(0, 1, 0), Vector(0, 0, 1));
  expectNear(Vector(0, 1, 0) ^ Vector(0, 0, 1), Vector(1, 0, 0));
  expectNear(Vector(0, 0, 1) ^ Vector(1, 0, 0), Vector(0, 1, 0));
  // Twice the area of the triangle (0,0,0), (2,0,0), (0,3,0).
  EXPECT_FLOAT_EQ((Vector(2, 0, 0) ^ Vector(0, 3, 0)).length(), 6.0f);
}

TEST(Vector, DotLengthAndAxes) {
  Vector v(1, -2, 3);
  EXPECT_FLOAT_EQ(v * Vector(4, 5, 6), 4 - 10 + 18);
  EXPECT_FLOAT_EQ(v.lengthSqr(), 14.0f);
  EXPECT_FLOAT_EQ(v[0], 1.0f);
  EXPECT_FLOAT_EQ(v[1], -2.0f);
  EXPECT_FLOAT_EQ(v[2], 3.0f);
  v[1] = 7;
  EXPECT_FLOAT_EQ(v.y, 7.0f);
}

TEST(Vector, NormalizeGivesUnitLengthAlongTheVector) {
  // The length is 5, from 9 + 16 = 25, so the components become 3/5 and -4/5.
  Vector n = KUtils::normalize(Vector(0, 3, -4));
  expectNear(n, Vector(0, 0.6f, -0.8f));
  EXPECT_NEAR(n.length(), 1.0f, 1e-6f);
}
