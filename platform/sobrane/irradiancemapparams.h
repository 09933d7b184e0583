// The settings of an irradiance map: 22 32-bit words in a fixed order, filled by the map's owner
// and handed to the map by setParameters. The map keeps a working copy in which words 0, 1, 2, 17
// and 18 hold values derived from the caller's; most words are read only by the render-time
// lookups. Header only, like the sample record.
#pragma once

#include <cmath>
#include <cstdint>

namespace KUtils {

// A new record is all zeros; setDefaults gives the defaults.
struct IrradianceMapParams {
  float colorThreshold = 0.0f;   // derived: w^3.4
  float normalThreshold = 0.0f;  // derived: 1 - w
  float distThreshold = 0.0f;    // derived: w^0.09
  float param3 = 0.0f;
  uint32_t param4 = 0;
  int32_t interpSamples = 0;     // scales the overlapping sample size
  int32_t sizeSamples = 0;       // neighbours counted by the sample-size pass
  int32_t param7 = 0;
  int32_t param8 = 0;
  int32_t lookupType = 0;        // overlapping or densityBased size the samples; others leave sizes alone
  int32_t param10 = 0;
  int32_t param11 = 0;
  int32_t param12 = 0;
  int32_t minRate = 0;
  int32_t maxRate = 0;
  int32_t param15 = 0;
  int32_t param16 = 0;
  float minRateFactor = 0.0f;    // derived: 2^-minRate
  float maxRateFactor = 0.0f;    // derived: 2^-maxRate
  int32_t separateGroups = 0;    // confines neighbour searches to the sample's group
  int32_t param20 = 0;
  int32_t param21 = 0;

  static constexpr int32_t overlapping = 2;   // every sample gets a squared radius of influence
  static constexpr int32_t densityBased = 3;  // every sample gets its local sample spacing

  // The defaults in every word but the two rate factors, which stay as they were.
  void setDefaults() {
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

  // Replaces the derived words by their values from the others, as setParameters keeps them.
  void deriveWorkingValues() {
    // Double precision with the float exponents 1.7 and 0.09, stored as floats.
    const double color = std::pow(static_cast<double>(colorThreshold), static_cast<double>(1.7f));
    colorThreshold = static_cast<float>(color * color);
    normalThreshold = static_cast<float>(1.0 - static_cast<double>(normalThreshold));
    distThreshold = static_cast<float>(std::pow(static_cast<double>(distThreshold), static_cast<double>(0.09f)));
    minRateFactor = static_cast<float>(std::exp2(-static_cast<double>(minRate)));
    maxRateFactor = static_cast<float>(std::exp2(-static_cast<double>(maxRate)));
  }
};

static_assert(sizeof(IrradianceMapParams) == 22 * 4, "22 words, no padding");

}  // namespace KUtils
