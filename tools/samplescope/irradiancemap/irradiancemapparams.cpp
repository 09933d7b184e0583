/*
 * Sets the default settings and turns a caller's thresholds and rates into the values the map
 * works with.
 */
#include "samplescope/irradiancemap/irradiancemapparams.h"

#include <cmath>

void IrradianceMapParams::setDefaults() {
  colorThreshold = 0.16f;
  normalThreshold = 0.5f;
  distThreshold = 0.1f;
  param3 = 0.8f;
  param4 = 0;
  interpSamples = 20;
  sizeSamples = 15;
  param7 = 1;
  param8 = 0;
  lookupType = densityBased;
  param10 = 1;
  param11 = 0;
  param12 = 1;
  minRate = -3;
  maxRate = 0;
  param15 = 0;
  param16 = 0;
  separateGroups = 0;
  param20 = 0;
  param21 = 0;
}

// Overwrites the thresholds in place, so it must run once per set of caller's values. The defaults
// give about 0.00197 for colour, 0.5 for normal, 0.813 for distance, and rate factors of 8 and 1.
void IrradianceMapParams::deriveWorkingValues() {
  // Double precision with the float exponents 1.7 and 0.09, stored as floats.
  const double color = std::pow(static_cast<double>(colorThreshold), static_cast<double>(1.7f));
  colorThreshold = static_cast<float>(color * color);
  normalThreshold = static_cast<float>(1.0 - static_cast<double>(normalThreshold));
  distThreshold = static_cast<float>(std::pow(static_cast<double>(distThreshold), static_cast<double>(0.09f)));
  minRateFactor = static_cast<float>(std::exp2(-static_cast<double>(minRate)));
  maxRateFactor = static_cast<float>(std::exp2(-static_cast<double>(maxRate)));
}
