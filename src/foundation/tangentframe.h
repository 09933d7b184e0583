// The tangent frame of an axis, shared by the materials' lobes and volumes and the lights.
#pragma once

#include "sobrane/vector.h"

// Two unit tangents u, v with (u, v, axis) a right-handed orthonormal frame of unit axis, taken
// against fixed directions so that every caller gets the same frame for the same axis.
void tangentFrame(const KUtils::Vector& axis, KUtils::Vector& u, KUtils::Vector& v);
