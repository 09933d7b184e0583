// What the companion plug-ins and the renderer's lights read of the current render set-up: the
// renderer's two options for sun, sky and camera models, and the host's photometric scale.
#pragma once

#include "host/interval.h"

struct RendererOptions {
  bool legacyModels = false;
  bool photometricUnits = true;
};

// Read at time 0 through the current renderer's published interface "Kelo"; legacy models off and
// photometric units on when there is no current renderer or it does not publish it.
RendererOptions currentRendererOptions();

// The photometric divisor of a scene without a tone operator.
constexpr float defaultPhysicalUnit = 1500.0f;

// The host's photometric divisor at t: the physical unit of the scene's tone operator, or
// defaultPhysicalUnit without the tone-operator interface or an operator.
float hostPhysicalUnit(TimeValue t);
