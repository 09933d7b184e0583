// The settings of an irradiance map: 22 32-bit words in a fixed order. The map keeps a working
// copy in which words 0, 1, 2, 17 and 18 hold values derived from the caller's; most words are
// read only by the render-time lookups, which lie in the core library.
#pragma once

#include <cstdint>

struct IrradianceMapParams {
  float colorThreshold;    // derived: w^3.4
  float normalThreshold;   // derived: 1 - w
  float distThreshold;     // derived: w^0.09
  float param3;
  uint32_t param4;
  int32_t interpSamples;   // scales the overlapping sample size
  int32_t sizeSamples;     // neighbours counted by the sample-size pass
  int32_t param7;
  int32_t param8;
  int32_t lookupType;      // overlapping or densityBased size the samples; others leave sizes alone
  int32_t param10;
  int32_t param11;
  int32_t param12;
  int32_t minRate;
  int32_t maxRate;
  int32_t param15;
  int32_t param16;
  float minRateFactor;     // derived: 2^-minRate
  float maxRateFactor;     // derived: 2^-maxRate
  int32_t separateGroups;  // confines neighbour searches to the sample's group
  int32_t param20;
  int32_t param21;

  static constexpr int32_t overlapping = 2;    // every sample gets a squared radius of influence
  static constexpr int32_t densityBased = 3;   // every sample gets its local sample spacing

  // The defaults in every word but the two rate factors, which stay as they were.
  void setDefaults();
  // Replaces the derived words by their values from the others, as setParameters keeps them.
  void deriveWorkingValues();
};

static_assert(sizeof(IrradianceMapParams) == 22 * 4, "22 words, no padding");
