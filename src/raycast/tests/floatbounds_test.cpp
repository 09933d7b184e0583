/*
 * Checks that the scalar and four-lane roundings of doubles to floats match a plain reference bit
 * for bit, both downwards and upwards. The reference converts to float and steps to the neighbour
 * where that landed on the wrong side. One test feeds it chosen edge values, the other a million
 * random ones from a fixed seed.
 */
#include "raycast/floatbounds.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace {

// The rounding as std::nextafter defines it, bit for bit (signed zeros and NaN included).
float belowByNextafter(double x) {
  const float f = static_cast<float>(x);
  // The comparison is made in double, so it sees the conversion's rounding: 1e300 becomes
  // infinity, which is greater, and steps down to FLT_MAX. NaN compares false and passes through.
  return f > x ? std::nextafter(f, -INFINITY) : f;
}

float aboveByNextafter(double x) {
  const float f = static_cast<float>(x);
  return f < x ? std::nextafter(f, INFINITY) : f;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether the lane versions give, for the four doubles, the floats that nextafter gives.
bool lanesAgree(const double (&x)[4]) {
  const __m128d xy = _mm_setr_pd(x[0], x[1]);
  const __m128d zw = _mm_setr_pd(x[2], x[3]);
  float below[4];
  float above[4];
  _mm_storeu_ps(below, floatsAtOrBelow(xy, zw));
  _mm_storeu_ps(above, floatsAtOrAbove(xy, zw));
  for (int i = 0; i < 4; i++)
    if (!sameBits(below[i], belowByNextafter(x[i])) || !sameBits(above[i], aboveByNextafter(x[i]))) return false;
  return true;
}

}  // namespace

TEST(FloatBounds, EdgesGiveTheFloatsNextafterGives) {
  const double denormMin = std::numeric_limits<float>::denorm_min();
  const double cases[] = {0.0,         -0.0,         0.1,          -0.1,        1.0,         -1.0,
                          denormMin,   -denormMin,   denormMin / 3, -denormMin / 3, 1e-300,   -1e-300,
                          FLT_MIN,     -FLT_MIN,     FLT_MIN * 0.999, -FLT_MIN * 0.999, FLT_MAX, -FLT_MAX,
                          FLT_MAX * 1.0000001, -FLT_MAX * 1.0000001, 1e300, -1e300, INFINITY, -INFINITY, NAN};
  for (double x : cases) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(sameBits(floatAtOrBelow(x), belowByNextafter(x))) << floatAtOrBelow(x);
    EXPECT_TRUE(sameBits(floatAtOrAbove(x), aboveByNextafter(x))) << floatAtOrAbove(x);
    // Mixed signs and a neighbouring 1.0 show up a lane that is swapped or affects another.
    const double lanes[4] = {x, -x, 1.0, x};
    EXPECT_TRUE(lanesAgree(lanes));
  }
}

TEST(FloatBounds, RandomDoublesGiveTheFloatsNextafterGives) {
  std::mt19937_64 random(7);
  int different = 0;
  for (int i = 0; i < 1000000; i++) {
    // Every bit pattern, and values near float precision across the range.
    double x;
    const std::uint64_t bits = random();
    std::memcpy(&x, &bits, sizeof x);
    // The shift leaves 53 bits, so the integer lies in [-2^52, 2^52) and converts exactly. For odd
    // i the exponent runs from -201 to 97, taking magnitudes from below the smallest denormal to
    // beyond FLT_MAX.
    if (i % 2) x = std::ldexp(static_cast<double>(static_cast<std::int64_t>(bits >> 11) - (1LL << 52)), i % 300 - 202);
    if (!sameBits(floatAtOrBelow(x), belowByNextafter(x))) different++;
    if (!sameBits(floatAtOrAbove(x), aboveByNextafter(x))) different++;
    const double lanes[4] = {x, 0.5 * x, -x, 2.0 * x};
    if (!lanesAgree(lanes)) different++;
  }
  EXPECT_EQ(different, 0);
}
