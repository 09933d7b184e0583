#include "foundation/sincos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// How many floats lie between the result and the exact value (its double), in units of the float
// spacing at the exact value.
double ulpError(float result, double exact) {
  const float rounded = static_cast<float>(exact);
  const double spacing = std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded);
  return std::fabs(result - exact) / spacing;
}

// The largest error of sine or cosine over the angles given, and an angle where it occurs.
struct WorstError {
  double ulps = 0.0;
  float angle = 0.0f;

  void take(float x) {
    float s, c;
    sinCos(x, s, c);
    for (const double error : {ulpError(s, std::sin(static_cast<double>(x))),
                               ulpError(c, std::cos(static_cast<double>(x)))})
      if (error > ulps) {
        ulps = error;
        angle = x;
      }
  }
};

}  // namespace

// Angles 2π u for the 24-bit sample coordinates u, as the sphere samplers form them; floats of
// either sign up to 2^20 spread over every exponent; and the floats next to multiples of π/2,
// where the reduction must keep the few bits left.
TEST(SinCos, StaysWithinAnUlpOfTheExactValues) {
  WorstError worst;
  for (uint32_t m = 0; m < (1u << 24); m += 7) worst.take(6.2831855f * (static_cast<float>(m) / 16777216.0f));
  const uint32_t largest = 0x49800000u;  // 2^20
  for (uint32_t bits = 0; bits <= largest; bits += 613) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    worst.take(x);
    worst.take(-x);
  }
  for (int k = -8; k <= 8; k++) {
    float x = static_cast<float>(k * 1.5707963267948966);
    for (int step = 0; step < 64; step++) x = std::nextafter(x, -INFINITY);
    for (int step = 0; step < 128; step++, x = std::nextafter(x, INFINITY)) worst.take(x);
  }
  EXPECT_LE(worst.ulps, 1.0) << "at " << worst.angle;
}
