/*
 * Turns the material's colours and maps into layer colours at one shading point. SssLayers::at
 * blends each colour with its map, applies the multiplier as an exponent, then dims the deeper
 * layers by what the upper ones leave over.
 */
#include "ssslayers.h"

#include "driver/raycontext.h"
#include "host/mtl.h"

#include <algorithm>
#include <cmath>

namespace {

float nonNegative(float v) { return v > 0.0f ? v : 0.0f; }  // NaN fails the test too

KUtils::Color power(const KUtils::Color &c, float m) {
  return KUtils::Color(std::pow(c.r, m), std::pow(c.g, m), std::pow(c.b, m));
}

// A channel above 1 lets nothing through instead of going negative.
KUtils::Color clear(const KUtils::Color &c) {
  return KUtils::Color(std::max(0.0f, 1.0f - c.r), std::max(0.0f, 1.0f - c.g), std::max(0.0f, 1.0f - c.b));
}

}  // namespace

KUtils::Color mapColor(KUtils::KeloContext &context, const KUtils::Color &base, Texmap *map, float amount) {
  if (map == nullptr)
    return base;
  AColor c;
  try {
    c = map->EvalColor(static_cast<RayContext &>(context));
  } catch (...) {
    return base;
  }
  const float a = std::clamp(nonNegative(c.a), 0.0f, 1.0f);
  // At alpha 1 and amount 0.5 half the base stays: map 0.5 over base 0.8 gives 0.25 + 0.4 = 0.65.
  const float keep = 1.0f - a * amount;
  return KUtils::Color(nonNegative(c.r) * amount + base.r * keep, nonNegative(c.g) * amount + base.g * keep,
                       nonNegative(c.b) * amount + base.b * keep);
}

SssLayers SssLayers::at(const FastSssParams &p, KUtils::KeloContext &context, bool withBack) {
  const float m = p.colorMultiplier;
  SssLayers layers;
  layers.shallow = power(mapColor(context, p.shallowColor, p.shallowMap, p.shallowMultiplier), m);
  const KUtils::Color deep = power(mapColor(context, p.deepColor, p.deepMap, p.deepMultiplier), m);
  const KUtils::Color throughShallow = clear(layers.shallow);
  // Takes deep before it is dimmed, or shallow would count twice. Shallow 0.25, deep 0.4 and back
  // 0.5 give back 0.5 * 0.75 * 0.6 = 0.225 and deep 0.3.
  if (withBack)
    layers.back = power(mapColor(context, p.backColor, p.backMap, p.backMultiplier), m) * throughShallow * clear(deep);
  layers.deep = deep * throughShallow;
  return layers;
}
