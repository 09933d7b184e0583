// Shared expectations for the math value types' tests.
#pragma once

#include <gtest/gtest.h>

#include "sobrane/matrix.h"
#include "sobrane/vector.h"

// The tolerance applies to each component on its own, not to the distance between the vectors;
// 0.0f asks for equal values.
inline void expectNear(const KUtils::Vector& actual, const KUtils::Vector& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Compares row by row through the Vector overload, so that one must be declared first.
inline void expectNear(const KUtils::Matrix& actual, const KUtils::Matrix& expected, float tolerance = 1e-5f) {
  for (int row = 0; row < 3; row++) expectNear(actual[row], expected[row], tolerance);
}
