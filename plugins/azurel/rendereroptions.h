// The host's photometric scale as the sun and the sky take it when the renderer's photometric
// option is on.
#pragma once

#include "renderer/rendereroptions.h"

class RenderGlobalContext;

// The photometric intensity multiplier of the sun: multiplier times π, scaled by the tone
// operator of rgc when it has one, else divided by 1500.
float sunPhotometricMultiplier(float multiplier, RenderGlobalContext* rgc);

// The photometric intensity multiplier of the sky: multiplier times π over the physical unit of
// the scene's tone operator at t, or over 1500 without the host's tone-operator interface or an
// operator.
float skyPhotometricMultiplier(float multiplier, TimeValue t);
