// The two options of the current renderer that the sun and the sky follow, and the host's
// photometric scale that the photometric option brings in.
#pragma once

#include "host/interval.h"

class RenderGlobalContext;

struct RendererOptions {
  int legacyModels = 0;
  int photometricUnits = 1;
};

// Read at time 0 through the current renderer's published interface "Kelo"; legacy models off
// and photometric units on when there is no current renderer or it does not publish it.
RendererOptions currentRendererOptions();

// The photometric intensity multiplier of the sun: multiplier times π, scaled by the tone
// operator of rgc when it has one, else divided by 1500.
float sunPhotometricMultiplier(float multiplier, RenderGlobalContext* rgc);

// The photometric intensity multiplier of the sky: multiplier times π over the physical unit of
// the scene's tone operator at t, or over 1500 without the host's tone-operator interface or an
// operator.
float skyPhotometricMultiplier(float multiplier, TimeValue t);
