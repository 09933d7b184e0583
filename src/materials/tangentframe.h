// Small shared pieces of the system's shading: the tangent frame of an axis, the angles of lobe
// sampling and the power heuristic that weighs light samples against lobe samples.
#pragma once

#include "sobrane/vector.h"

// 2π and π as the lobe samplers and the anisotropic frame take them.
constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.1415927f;

// Two unit tangents u, v with (u, v, axis) a right-handed orthonormal frame of unit axis, taken
// against fixed directions so that every caller gets the same frame for the same axis.
void tangentFrame(const KUtils::Vector& axis, KUtils::Vector& u, KUtils::Vector& v);

// The power heuristic k² / (4v² + k²) of a lobe whose sample density is 2v against a light sample
// of density lightDensity: 1 for a light density of 1e18 or more against any finite lobe, 0 for a
// light density of 0 against a lobe that has any density.
float lightSampleWeight(float halfLobeDensity, float lightDensity);
