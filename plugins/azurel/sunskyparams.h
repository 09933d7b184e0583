// The parameter record of the daylight model, filled by the sun's render-time descriptor and by the
// sky map. Its 21 words keep their order: the sun's descriptor and the sky copy it word for word.
#pragma once

#include "sobrane/vector.h"

struct SunSkyParams {
  KUtils::Vector sunDirection{0.57735f, 0.57735f, 0.57735f};  // unit vector towards the sun
  KUtils::Vector up{0.0f, 0.0f, 1.0f};                         // zenith
  float turbidity = 3.0f;
  float sizeMultiplier = 1.0f;       // scales the sun's radius
  float intensityMultiplier = 1.0f;  // scales sky and sun colours
  float ozone = 0.35f;               // cm
  float waterVapour = 2.0f;          // precipitable water, cm
  float shadowBias = 0.0f;
  int shadowSubdivs = 8;
  int invisible = 0;  // nonzero: no sun disc in the sky, and direct sun light is sampled from the light only
  float targetDistance = 100.0f;
  float photonEmitRadius = 50.0f;
  KUtils::Vector position{0.0f, 0.0f, 0.0f};  // the sun node's world position
  int legacyModel = 0;
  int photometricUnits = 1;
};
