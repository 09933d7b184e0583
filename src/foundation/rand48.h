// The 48-bit random sequence that the tree builds and the fur's strand generation share: a
// drand48 step with the bits of a sine mixed into each new state, so that every user draws the
// same values from the same seed.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

class Rand48 {
public:
  Rand48() = default;
  explicit Rand48(int32_t seed) { this->seed(seed); }

  // One step from the seed sign-extended to 64 bits; that step's value is not drawn.
  void seed(int32_t seed) { state_ = step(static_cast<uint64_t>(static_cast<int64_t>(seed))); }

  // The next value in [0, 1): the new state's top 30 bits.
  double next() {
    state_ = step(state_);
    return static_cast<double>(state_ >> 18) * (1.0 / 1073741824.0);
  }

private:
  static constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;

  // y = x * 0x5DEECE66D + 11 wrapping in 64 bits; the 32 bits from bit 8 of sin(y >> 16, taken as
  // signed) are added in, modulo 2^48.
  static uint64_t step(uint64_t x) {
    const uint64_t y = x * 0x5DEECE66Dull + 11u;
    const double mix = std::sin(static_cast<double>(static_cast<int64_t>(y) >> 16));
    const uint64_t m = (std::bit_cast<uint64_t>(mix) >> 8) & 0xFFFFFFFFull;
    return (y + m) & kMask;
  }

  uint64_t state_ = 0;
};
