// The daylight model of the sun and the sky: the analytic clear sky of Preetham, Shirley and Smits
// (Perez distributions for luminance and chromaticity, driven by the sun's zenith angle and the
// turbidity) and the sun's colour, computed spectrally from the solar spectrum as the atmosphere
// scatters and absorbs it along the sun's air mass. The sun's light and the sky map compute it from
// the same parameters, so the disc in the sky and the light it casts agree. Colours are RGB in the
// CIE 1931 primaries.
#pragma once

#include "azurel/sunskyparams.h"
#include "sobrane/color.h"
#include "sobrane/vector.h"

struct SkyModel {
  float thetaS, thetaS2, thetaS3;  // the sun's zenith angle and its powers
  float turbidity, turbidity2;
  float chi;
  float zenithY, zenithX, zenithYChroma;  // zenith luminance and chromaticity
  float perezY[5], perezX[5], perezYChroma[5];
  KUtils::Color sunColor;         // radiance of the disc
  KUtils::Color sunIllumination;  // what the sun's light hands to direct lighting
  float cosSunRadius;
  KUtils::Vector axisU, axisV, axisW;  // W points at the sun
  KUtils::Vector emitterCenter;
  SunSkyParams params;
};

// The Perez distribution (A to E in coefficients) at zenith angle theta and angle gamma from the
// sun, relative to the zenith, times the zenith value.
float perez(const float* coefficients, float theta, float gamma, float thetaS, float zenithValue);

// The radiance of the sun's disc for a sun at zenith angle thetaS (radians) of the given radius
// (km), seen through an atmosphere of the given turbidity, ozone (cm) and water vapour (cm); the
// light it casts goes to illumination when that is given. A sun more than 89.91° from the zenith,
// or one whose light the atmosphere absorbs whole, gives black.
KUtils::Color computeSunColor(float thetaS, int legacy, float turbidity, float ozone, double sunRadius,
                              float waterVapour, KUtils::Color* illumination);

// Recomputes the model of holder from params, making it on the first call; delete frees it.
void updateSkyModel(SkyModel** holder, const SunSkyParams& params);

// The sky's colour towards the unit direction, with the sun's disc weighted against light
// sampling of the sun for a ray that BSDF sampling sent with density bsdfPdf (0: no disc).
KUtils::Color skyColor(const SkyModel& model, const KUtils::Vector& direction, float bsdfPdf);
