// The 48-bit random sequence with sine mixing: a drand48-style linear congruential step whose
// result is stirred with 32 bits of a sine. Every user (the fur's strands among them) draws the
// same values from the same seed. Header only: every module that draws from it compiles its own.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

class Rand48 {
public:
  // The state one step from seed sign-extended to 64 bits; that step's value is not drawn.
  explicit Rand48(int32_t seed) : state_(step(static_cast<uint64_t>(static_cast<int64_t>(seed)))) {}

  // The next value: the top 30 of the 48 state bits over 2^30, in [0, 1) exactly (a caller that
  // rounds it to float may see 1).
  double next() {
    state_ = step(state_);
    return static_cast<double>(state_ >> 18) * (1.0 / 1073741824.0);
  }

private:
  static constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;

  // y = x a + c with 64-bit wrap, plus bits 8 to 39 of sin(y >> 16), kept to 48 bits. The shift
  // is arithmetic: a negative seed's first step has a negative sine argument.
  static uint64_t step(uint64_t x) {
    const uint64_t y = x * 0x5DEECE66Dull + 11u;
    const double s = std::sin(static_cast<double>(static_cast<int64_t>(y) >> 16));
    const uint64_t m = (std::bit_cast<uint64_t>(s) >> 8) & 0xFFFFFFFFull;
    return (y + m) & kMask;
  }

  uint64_t state_;
};
