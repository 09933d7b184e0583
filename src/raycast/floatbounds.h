// Floats that hold values computed in double precision: the trees' bounds must contain the exact
// geometry, and a value rounded to the nearest float may fall inside it.
#pragma once

#include <bit>
#include <cstdint>

#include <immintrin.h>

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

// floatAtOrBelow (floatAtOrAbove when up) of the doubles in lanes 0-1 of xy and of zw, in lanes 0-3
// of the answer, without a branch: a tree build takes six at every crossing of a split plane, and
// which way each rounding went is a coin toss that a branch mispredicts half the time.
template <bool up>
inline __m128 floatsBounding(__m128d xy, __m128d zw) {
  const __m128 nearXY = _mm_cvtpd_ps(xy);
  const __m128 nearZW = _mm_cvtpd_ps(zw);
  const __m128 nearest = _mm_movelh_ps(nearXY, nearZW);
  // The lanes whose nearest float lies on the wrong side of the double; never a NaN lane.
  const __m128d wrongXY = up ? _mm_cmplt_pd(_mm_cvtps_pd(nearXY), xy) : _mm_cmpgt_pd(_mm_cvtps_pd(nearXY), xy);
  const __m128d wrongZW = up ? _mm_cmplt_pd(_mm_cvtps_pd(nearZW), zw) : _mm_cmpgt_pd(_mm_cvtps_pd(nearZW), zw);
  const __m128 wrong = _mm_shuffle_ps(_mm_castpd_ps(wrongXY), _mm_castpd_ps(wrongZW), _MM_SHUFFLE(2, 0, 2, 0));
  // The next float that way is one integer step from the bits, towards zero or away from it by
  // the sign. A zero is on the wrong side only with the sign of its double, which rounded to it:
  // -0 steps down to the smallest negative float, +0 up to the smallest positive one.
  const __m128i bits = _mm_castps_si128(nearest);
  // 2 in the lanes of negative values, 0 in the others.
  const __m128i twiceNegative = _mm_and_si128(_mm_srai_epi32(bits, 31), _mm_set1_epi32(2));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i step = up ? _mm_sub_epi32(one, twiceNegative) : _mm_sub_epi32(twiceNegative, one);
  const __m128 next = _mm_castsi128_ps(_mm_add_epi32(bits, step));
  return _mm_or_ps(_mm_and_ps(wrong, next), _mm_andnot_ps(wrong, nearest));
}

inline __m128 floatsAtOrBelow(__m128d xy, __m128d zw) { return floatsBounding<false>(xy, zw); }
inline __m128 floatsAtOrAbove(__m128d xy, __m128d zw) { return floatsBounding<true>(xy, zw); }
