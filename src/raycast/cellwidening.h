// The per-object trees' widening of their root cells and of their leaves' ray intervals, by one
// unit of the 13th significant bit.
#pragma once

#include <cmath>

// 2^(e - 13) for |v| = m 2^e with 0.5 <= |m| < 1; 2^-13 for 0.
inline float thirteenthBit(float v) {
  int exponent = 0;
  std::frexp(v, &exponent);
  return std::ldexp(1.0f, exponent - 13);
}

// The factors by which a traversal widens a leaf's entry and exit distances: 1 - 2^-12 and
// 1 + 2^-12, one unit of the 13th bit of 1.
inline float leafEntryWidening() { return 1.0f - thirteenthBit(1.0f); }
inline float leafExitWidening() { return 1.0f + thirteenthBit(1.0f); }
