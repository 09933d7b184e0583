#include "sobrane/irradiancesample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <random>

namespace {

using KUtils::DirectionCode;
using KUtils::IrradianceSample;
using KUtils::Vector;

TEST(IrradianceSample, FieldsLieAtTheirFileOffsets) {
  EXPECT_EQ(sizeof(IrradianceSample), 84u);
  EXPECT_EQ(offsetof(IrradianceSample, position), 0u);
  EXPECT_EQ(offsetof(IrradianceSample, normal), 12u);
  EXPECT_EQ(offsetof(IrradianceSample, size), 24u);
  EXPECT_EQ(offsetof(IrradianceSample, color), 28u);
  EXPECT_EQ(offsetof(IrradianceSample, color2), 32u);
  EXPECT_EQ(offsetof(IrradianceSample, normalCode), 36u);
  EXPECT_EQ(offsetof(IrradianceSample, directionCode), 40u);
  EXPECT_EQ(offsetof(IrradianceSample, group), 44u);
  EXPECT_EQ(offsetof(IrradianceSample, extraColors), 48u);
  EXPECT_EQ(offsetof(IrradianceSample, level), 72u);
  EXPECT_EQ(offsetof(IrradianceSample, distance), 76u);
  EXPECT_EQ(offsetof(IrradianceSample, stamp), 80u);
  EXPECT_EQ(offsetof(DirectionCode, v), 0u);
  EXPECT_EQ(offsetof(DirectionCode, u), 2u);
  uint32_t bits;
  const float none = IrradianceSample::noDistance;
  std::memcpy(&bits, &none, sizeof bits);
  EXPECT_EQ(bits, 0x5D5E0B6Bu);
}

// Makers of samples fill the fields they know and rely on zeros (black colours) in the others.
TEST(IrradianceSample, ANewSampleIsAllZeros) {
  alignas(IrradianceSample) unsigned char storage[sizeof(IrradianceSample)];
  std::memset(storage, 0xAB, sizeof storage);
  new (storage) IrradianceSample;
  for (size_t i = 0; i < sizeof storage; i++) EXPECT_EQ(storage[i], 0) << "byte " << i;
}

struct CodeCase {
  Vector direction;
  uint16_t v, u;
};

TEST(DirectionCode, CodesTheAxes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CodeCase cases[] = {
      {{0, 0, 1}, 65535, 32767},
      {{1, 0, 0}, 32767, 32767},
      {{0, 1, 0}, 32767, 49151},
      // atan2 gives pi in double precision, the divisor uses the float pi, which is larger.
      {{-1, 0, 0}, 32767, 65534},
      {{0, 0, -1}, 0, 32767},
      // Out of range and NaN coordinates clamp instead of overflowing the word.
      {{0, 0, 3}, 65535, 32767},
      {{nan, 0, nan}, 0, 0},
  };
  for (const CodeCase& c : cases) {
    const DirectionCode code = DirectionCode::encode(c.direction);
    EXPECT_EQ(code.v, c.v) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    EXPECT_EQ(code.u, c.u) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
  }
}

TEST(DirectionCode, DecodesWithinItsStep) {
  std::mt19937 random(11);
  std::normal_distribution<float> gauss;
  for (int i = 0; i < 1000; i++) {
    const Vector d = KUtils::normalize(Vector(gauss(random), gauss(random), gauss(random)));
    const Vector back = DirectionCode::encode(d).decode();
    EXPECT_NEAR(back.length(), 1.0f, 1e-5f);
    // A step of z near the poles turns the direction by up to sqrt(2 * 2 / 65535) radians.
    EXPECT_GT(back * d, std::cos(0.01f)) << d.x << " " << d.y << " " << d.z;
  }
}

}  // namespace
