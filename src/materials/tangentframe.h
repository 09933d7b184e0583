// Small shared pieces of the system's shading: the tangent frame of an axis, the angles of lobe
// sampling and the power heuristic that weighs light samples against lobe samples.
#pragma once

#include <limits>

#include "foundation/tangentframe.h"

// 2π and π as the lobe samplers and the anisotropic frame take them.
constexpr float shadingTwoPi = 6.2831855f;
constexpr float shadingPi = 3.1415927f;

// -1, 0 or +1 by the sign of x.
inline float signOf(float x) { return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f; }

// The power heuristic k² / (4v² + k²) of a lobe whose sample density is 2v against a light sample
// of density k = lightDensity: 0 for k = 0 against a lobe with any density, 1 once k² leaves the
// float range (the mirror density 1e18 squares to 1e36 and takes the formula).
inline float lightSampleWeight(float halfLobeDensity, float lightDensity) {
  if (!(lightDensity > 0.0f)) return halfLobeDensity > 0.0f ? 0.0f : 1.0f;
  const float k2 = lightDensity * lightDensity;
  // Beyond float range only the light sample counts (the mirror density 1e18 still squares).
  if (k2 == std::numeric_limits<float>::infinity()) return 1.0f;
  return k2 / (k2 + 4.0f * halfLobeDensity * halfLobeDensity);
}
