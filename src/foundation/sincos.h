// Sine and cosine of a float angle without a library call, for per-sample directions.
#pragma once

#include <bit>
#include <cstdint>

// sinCos's work on the angle taken to double: D is double or a vector of doubles (the GCC vector
// extension, as __m128d), U the unsigned integers of D's shape. Each lane of a vector gets exactly
// what a double alone gets, so that batches of directions can take their angles together.
template <class D, class U>
inline void sinCosOfDouble(const D& angle, D& s, D& c) {
  constexpr double twoOverPi = 0.6366197723675814;
  constexpr double halfPiHead = 1.570796325802803;
  constexpr double halfPiTail = 9.920935796805404e-10;
  constexpr double roundingShift = 6755399441055744.0;
  const D shifted = angle * twoOverPi + roundingShift;
  const D k = shifted - roundingShift;
  // The low bits of the shifted value are the quadrant, two's complement for negative angles.
  const U quadrant = std::bit_cast<U>(shifted);
  const D r = (angle - k * halfPiHead) - k * halfPiTail;
  const D r2 = r * r, r3 = r * r2, r4 = r2 * r2;
  const D sinSeries = (-1.0 / 6.0 + r2 * (1.0 / 120.0)) + r4 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0));
  const D cosSeries =
      (-0.5 + r2 * (1.0 / 24.0)) + r4 * ((-1.0 / 720.0 + r2 * (1.0 / 40320.0)) + r4 * (-1.0 / 3628800.0));
  const D sr = r + r3 * sinSeries, cr = 1.0 + r2 * cosSeries;
  // By quadrant (s, c) is (sr, cr), (cr, -sr), (-sr, -cr) or (-cr, sr): an odd quadrant swaps the
  // series and quadrants 2, 3 negate s and 1, 2 negate c. Done on the bits, as a switch on random
  // angles would be a branch mispredicted most of the time.
  U sinBits = std::bit_cast<U>(sr), cosBits = std::bit_cast<U>(cr);
  const U swap = (sinBits ^ cosBits) & (0 - (quadrant & 1));
  sinBits ^= swap ^ (quadrant & 2) << 62;
  cosBits ^= swap ^ ((quadrant + 1) & 2) << 62;
  s = std::bit_cast<D>(sinBits);
  c = std::bit_cast<D>(cosBits);
}

// sin x and cos x to within an ulp of float for |x| up to 2^20: the nearest multiple of π/2 is
// taken off in double, with π/2 split into a 30-bit head (its products with the quadrant are
// exact) and a tail, so angles next to a multiple of π/2 keep their few significant bits; then
// series on [-π/4, π/4] whose dropped terms stay below 1e-8 of the result. The quadrant is rounded
// by adding 1.5 × 2^52 and the series are summed in pairs, which keeps the chain of dependent
// operations short: a sample's direction waits for it.
inline void sinCos(float x, float& s, float& c) {
  double sq, cq;
  sinCosOfDouble<double, uint64_t>(x, sq, cq);
  s = static_cast<float>(sq);
  c = static_cast<float>(cq);
}
