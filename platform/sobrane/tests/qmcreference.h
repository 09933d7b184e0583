// The scrambled Sobol sequence written plainly, one branch per index bit, as the reference that
// the fast qmcValue must match value for value (the tests compare them, the benchmark races them).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sobrane/qmcsampler.h"

namespace qmcreference {

// Direction numbers v_k = m_k / 2^(k+1) as 32-bit fractions, from the textbook recurrence on the
// odd integers m_k of a primitive polynomial of degree s with inner coefficients a_1 .. a_(s-1):
//   m_k = 2 a_1 m_(k-1) ^ 4 a_2 m_(k-2) ^ ... ^ 2^s m_(k-s) ^ m_(k-s).
inline std::array<uint32_t, 32> directionNumbers(int s, std::vector<int> a, std::vector<uint32_t> m) {
  for (int k = s; k < 32; k++) {
    uint32_t next = (m[k - s] << s) ^ m[k - s];
    for (int j = 1; j < s; j++)
      if (a[j - 1]) next ^= m[k - j] << j;
    m.push_back(next);
  }
  std::array<uint32_t, 32> v{};
  for (int k = 0; k < 32; k++) v[k] = m[k] << (31 - k);
  return v;
}

// Point index of dimension 0 .. 3: van der Corput (every m_k is 1), then the polynomials x + 1,
// x^2 + x + 1 and x^3 + x + 1.
inline uint32_t sobol(uint32_t index, int dimension) {
  static const std::array<std::array<uint32_t, 32>, 4> directions = {
      directionNumbers(32, {}, std::vector<uint32_t>(32, 1)), directionNumbers(1, {}, {1}), directionNumbers(2, {1}, {1, 3}),
      directionNumbers(3, {0, 1}, {1, 3, 1})};
  uint32_t x = 0;
  for (int bit = 0; index; bit++, index >>= 1)
    if (index & 1) x ^= directions[dimension][bit];
  return x;
}

inline uint32_t reverseBits(uint32_t x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
  return (x >> 16) | (x << 16);
}

inline uint32_t nestedUniformScramble(uint32_t x, uint32_t seed) {
  x = reverseBits(x);
  x += seed;
  x ^= x * 0x6c50b47cu;
  x ^= x * 0xb82f1e52u;
  x ^= x * 0xc7afe638u;
  x ^= x * 0x8d22f6e6u;
  return reverseBits(x);
}

// Every four dimensions form their own shuffled set: the index is scrambled by the set's seed, the
// Sobol point of the shuffled index by a seed of the dimension's own; 24 bits keep the float below 1.
inline float qmcValue(uint32_t index, int dimension, uint32_t seed) {
  uint32_t setSeed = KUtils::hashCombine(seed, static_cast<uint32_t>(dimension / 4));
  uint32_t shuffled = nestedUniformScramble(index, setSeed);
  uint32_t x = nestedUniformScramble(sobol(shuffled, dimension % 4),
                                     KUtils::hashCombine(setSeed, static_cast<uint32_t>(dimension)));
  return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

}  // namespace qmcreference
