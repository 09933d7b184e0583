// The refraction rule that shade contexts and the system's materials share.
#pragma once

#include "sobrane/vector.h"

// The direction in which unit direction d leaves a surface with unit normal n at relative index
// of refraction eta (outer over inner when d enters against n). d comes back unchanged, with no
// total internal reflection, when it runs along n. A ray leaving the medium beyond the critical
// angle is mirrored about n and totalInternalReflection set to 1; an entering ray whose sine would
// exceed 1 bends to the sine 0.95 instead. totalInternalReflection is 0 otherwise.
KUtils::Vector refractDirection(const KUtils::Vector& d, const KUtils::Vector& n, float eta,
                                int& totalInternalReflection);
