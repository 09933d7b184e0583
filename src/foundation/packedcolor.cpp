/*
 * Converts colours to and from three signed mantissas that share one exponent.
 */
#include "foundation/packedcolor.h"

#include <algorithm>
#include <cmath>

uint32_t packColor(const KUtils::Color& c) {
  const float m = std::max({std::fabs(c.r), std::fabs(c.g), std::fabs(c.b)});
  // The negated test also returns 0 when m is NaN.
  if (!(m >= 1e-32f)) return 0;
  int e = 0;
  std::frexp(m, &e);
  // For (1, 0.5, 0), e is 1 and scale 64, giving mantissas 64, 32, 0 and exponent byte 129;
  // unpacking multiplies by 2^-6.
  const float scale = std::ldexp(128.0f, -e);
  auto mantissa = [scale](float component) {
    return static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(std::trunc(component * scale))));
  };
  return mantissa(c.r) | mantissa(c.g) << 8 | mantissa(c.b) << 16 | static_cast<uint32_t>((e + 128) & 0xff) << 24;
}

KUtils::Color unpackColor(uint32_t packed) {
  const int exponent = static_cast<int>(packed >> 24) - 135;
  auto component = [&](int shift) {
    return std::ldexp(static_cast<float>(static_cast<int8_t>((packed >> shift) & 0xff)), exponent);
  };
  return KUtils::Color(component(0), component(8), component(16));
}
