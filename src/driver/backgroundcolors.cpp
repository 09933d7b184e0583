/*
 * Finds the background colour for a ray, from an environment map if one applies and otherwise from
 * a plain colour of the frame. The three getters differ in how they choose the map and the
 * fallback colour; lookUpEnvironment then evaluates the chosen map in a context borrowed from the
 * ray's own.
 */
#include "driver/kelo.h"

#include "driver/crashmarker.h"
#include "driver/framedata.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "host/mtl.h"

namespace {

constexpr const char* sourceFile = ".\\src\\kelo";

// A lookup context of the ray's thread, back in its pool however the lookup ends.
class LookupContext {
public:
  // The cast is unchecked, so newSameContext has to return a RayContext here.
  explicit LookupContext(KUtils::KeloContext& context)
      : context(static_cast<RayContext&>(*context.newSameContext(0))) {}
  ~LookupContext() { context.releaseContext(); }
  // A copy would release the same pooled context a second time.
  LookupContext(const LookupContext&) = delete;
  LookupContext& operator=(const LookupContext&) = delete;

  RayContext& context;
};

}  // namespace

KUtils::Color Kelo::getMaxBgColor(const KUtils::Ray& ray, KUtils::KeloContext& context) {
  markThreadCrashSite(sequenceData->progress, sourceFile, "Kelo::getMaxBgColor()");
  Texmap* map = sequenceData->environmentMap;
  return map ? lookUpEnvironment(map, ray, context) : frameData->background;
}

KUtils::Color Kelo::getKeloBgColor(const KUtils::Ray& ray, KUtils::KeloContext& context) {
  markThreadCrashSite(sequenceData->progress, sourceFile, "Kelo::getKeloBgColor()");
  if (Texmap* overrideMap = context.getEnvironmentOverride(nullptr))
    return lookUpEnvironment(overrideMap, ray, context);
  Texmap* map;
  KUtils::Color colour;
  // The first match decides: GI depth outranks the ray flags, and refraction outranks reflection
  // when both are set. A kind without a map takes its own colour and does not fall back to
  // environmentMap.
  if (context.giDepth >= 1) {
    map = sequenceData->giEnvironment;
    colour = frameData->giColor;
  } else if (context.rayFlags & KUtils::rayFlagRefraction) {
    map = sequenceData->refractEnvironment;
    colour = frameData->refractColor;
  } else if (context.rayFlags & KUtils::rayFlagReflection) {
    map = sequenceData->reflectEnvironment;
    colour = frameData->reflectColor;
  } else {
    map = sequenceData->environmentMap;
    colour = frameData->background;
  }
  return map ? lookUpEnvironment(map, ray, context) : colour;
}

KUtils::Color Kelo::getGIBgColor(const KUtils::Ray& ray, KUtils::KeloContext& context) {
  markThreadCrashSite(sequenceData->progress, sourceFile, "Kelo::getGIBgColor()");
  Texmap* map = context.getEnvironmentOverride(nullptr);
  if (!map) map = sequenceData->giEnvironment;
  return map ? lookUpEnvironment(map, ray, context) : frameData->giColor;
}

// map must not be null; the callers test it. The colour is copied out before the borrowed context
// is released, and its alpha is dropped.
KUtils::Color Kelo::lookUpEnvironment(Texmap* map, const KUtils::Ray& ray, KUtils::KeloContext& context) {
  LookupContext lookup(context);
  lookup.context.prepareEnvironmentLookup(ray);
  AColor colour = map->EvalColor(lookup.context);
  return KUtils::Color(colour.r, colour.g, colour.b);
}
