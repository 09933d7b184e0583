// The three layer colours of a fast SSS material at a shading point: each parameter colour
// blended with its map and raised to the colour multiplier, the deeper layers seen through the
// ones above them.
#pragma once

#include "fastsssparams.h"
#include "sobrane/color.h"

namespace KUtils {
class KeloContext;
}

// base without a map; else the map's colour at the context (rgb clamped to at least 0, NaN as 0,
// alpha to [0, 1]) as rgb * amount + base * (1 - alpha * amount). A map that throws counts as none.
KUtils::Color mapColor(KUtils::KeloContext &context, const KUtils::Color &base, Texmap *map, float amount);

struct SssLayers {
  KUtils::Color shallow{0.0f, 0.0f, 0.0f};
  KUtils::Color deep{0.0f, 0.0f, 0.0f};  // attenuated by the shallow layer
  KUtils::Color back{0.0f, 0.0f, 0.0f};  // attenuated by the shallow and deep layers; black unless asked for

  static SssLayers at(const FastSssParams &params, KUtils::KeloContext &context, bool withBack);
};

inline float mean(const KUtils::Color &c) { return (c.r + c.g + c.b) / 3.0f; }
