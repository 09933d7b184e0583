// The motion-blur build's random sequence: a 48-bit linear congruential sequence of the drand48
// kind, so that nodes of equal depth draw equal values.
#pragma once

#include <cstdint>

class BuildRandom {
public:
  // Seeds the state with seed in the high 32 bits and 0x330E below, as drand48's seeding does.
  explicit BuildRandom(int32_t seed)
      : state_((static_cast<uint64_t>(static_cast<uint32_t>(seed)) << 16 | 0x330Eu) & kMask) {}

  // The next value in [0, 1): the state's top 30 bits.
  double next() {
    state_ = (state_ * 0x5DEECE66Dull + 11u) & kMask;
    return static_cast<double>(state_ >> 18) * (1.0 / 1073741824.0);
  }

private:
  static constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;
  uint64_t state_;
};
