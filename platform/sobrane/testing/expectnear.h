// Component-wise checks of the core's vectors and colours for tests.
#pragma once

#include <gtest/gtest.h>

#include "sobrane/color.h"
#include "sobrane/vector.h"

// eps bounds the absolute difference of each component, so the default suits values of moderate
// size: from 1024 up, neighbouring floats already lie further apart than 1e-4.
inline void expectNearVector(const KUtils::Vector& got, const KUtils::Vector& want, float eps = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

// Equal means within four units in the last place, as EXPECT_FLOAT_EQ compares, not bit for bit.
inline void expectEqualColor(const KUtils::Color& got, const KUtils::Color& want) {
  EXPECT_FLOAT_EQ(got.r, want.r);
  EXPECT_FLOAT_EQ(got.g, want.g);
  EXPECT_FLOAT_EQ(got.b, want.b);
}

inline void expectNearColor(const KUtils::Color& got, const KUtils::Color& want, float eps = 1e-4f) {
  EXPECT_NEAR(got.r, want.r, eps);
  EXPECT_NEAR(got.g, want.g, eps);
  EXPECT_NEAR(got.b, want.b, eps);
}
