/*
 * Bends a ray at a surface by scaling the sine of its angle to the normal, then joins a sideways
 * part and a normal part into the new direction.
 */
#include "driver/refraction.h"

#include <cmath>

KUtils::Vector refractDirection(const KUtils::Vector& d, const KUtils::Vector& n, float eta,
                                int& totalInternalReflection) {
  totalInternalReflection = 0;
  const KUtils::Vector s = n ^ d;
  const float sinSqr = s.lengthSqr();
  if (sinSqr < 1e-6f) return d;
  const float sinI = std::sqrt(sinSqr);
  const float nd = n * d;
  const bool leaving = nd >= 0.0f;
  float sinT = leaving ? sinI * eta : sinI / eta;
  if (sinT > 1.0f) {
    if (leaving) {
      totalInternalReflection = 1;
      return d - n * (2.0f * nd);
    }
    sinT = 0.95f;
  }
  float cosT = std::sqrt(1.0f - sinT * sinT);
  if (!leaving) cosT = -cosT;
  // (n ^ d) ^ n is the part of d across n, with length sinI, so sinT / sinI brings it to length
  // sinT.
  return KUtils::normalize((s ^ n) * (sinT / sinI) + n * cosT);
}
