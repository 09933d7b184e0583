// Sine and cosine of a float angle without a library call, for per-sample directions.
#pragma once

#include <cstdint>
#include <cstring>

// sin x and cos x to within an ulp of float for |x| up to 2^20: the nearest multiple of π/2 is
// taken off in double, with π/2 split into a 30-bit head (its products with the quadrant are
// exact) and a tail, so angles next to a multiple of π/2 keep their few significant bits; then
// series on [-π/4, π/4] whose dropped terms stay below 1e-8 of the result. The quadrant is rounded
// by adding 1.5 × 2^52 and the series are summed in pairs, which keeps the chain of dependent
// operations short: a sample's direction waits for it.
inline void sinCos(float x, float& s, float& c) {
  constexpr double twoOverPi = 0.6366197723675814;
  constexpr double halfPiHead = 1.570796325802803;
  constexpr double halfPiTail = 9.920935796805404e-10;
  constexpr double roundingShift = 6755399441055744.0;
  const double angle = x;
  const double shifted = angle * twoOverPi + roundingShift;
  const double k = shifted - roundingShift;
  uint64_t shiftedBits;
  std::memcpy(&shiftedBits, &shifted, sizeof shiftedBits);
  // The low bits of the shifted value are the quadrant, two's complement for negative angles.
  const auto quadrant = static_cast<uint32_t>(shiftedBits);
  const double r = (angle - k * halfPiHead) - k * halfPiTail;
  const double r2 = r * r, r3 = r * r2, r4 = r2 * r2;
  const double sinSeries = (-1.0 / 6.0 + r2 * (1.0 / 120.0)) + r4 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0));
  const double cosSeries =
      (-0.5 + r2 * (1.0 / 24.0)) + r4 * ((-1.0 / 720.0 + r2 * (1.0 / 40320.0)) + r4 * (-1.0 / 3628800.0));
  const double sr = r + r3 * sinSeries, cr = 1.0 + r2 * cosSeries;
  // By quadrant (s, c) is (sr, cr), (cr, -sr), (-sr, -cr) or (-cr, sr): an odd quadrant swaps the
  // series and quadrants 2, 3 negate s and 1, 2 negate c. Done on the bits, as a switch on random
  // angles would be a branch mispredicted most of the time.
  uint64_t sinBits, cosBits;
  std::memcpy(&sinBits, &sr, sizeof sinBits);
  std::memcpy(&cosBits, &cr, sizeof cosBits);
  const uint64_t swap = (sinBits ^ cosBits) & (0 - uint64_t(quadrant & 1u));
  sinBits ^= swap ^ uint64_t(quadrant & 2u) << 62;
  cosBits ^= swap ^ uint64_t((quadrant + 1u) & 2u) << 62;
  double sq, cq;
  std::memcpy(&sq, &sinBits, sizeof sq);
  std::memcpy(&cq, &cosBits, sizeof cq);
  s = static_cast<float>(sq);
  c = static_cast<float>(cq);
}
