// Floats that hold values computed in double precision: the trees' bounds must contain the exact
// geometry, and a value rounded to the nearest float may fall inside it.
#pragma once

#include <bit>
#include <cstdint>

// The float next to f towards zero (f nonzero) or away from zero, as std::nextafter gives it, in
// line: the trees' builds take it for every crossing of a split plane, where the library call
// costs more than the rest of the crossing.
inline float floatTowardsZero(float f) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) - 1u); }
inline float floatAwayFromZero(float f) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) + 1u); }

// The largest float not above x.
inline float floatAtOrBelow(double x) {
  const float f = static_cast<float>(x);
  if (!(f > x)) return f;
  // Below zero the next float down is the smallest negative one.
  return f > 0.0f ? floatTowardsZero(f) : f < 0.0f ? floatAwayFromZero(f) : -std::bit_cast<float>(std::uint32_t{1});
}

// The smallest float not below x.
inline float floatAtOrAbove(double x) {
  const float f = static_cast<float>(x);
  if (!(f < x)) return f;
  return f < 0.0f ? floatTowardsZero(f) : f > 0.0f ? floatAwayFromZero(f) : std::bit_cast<float>(std::uint32_t{1});
}
