/*
 * Adds up the lights' contributions at a shading point and shares the photons of a map out among
 * the lights. It reads the driver's light list, or the current instance's lights when shading, and
 * leaves the sampling itself to the light wrappers. For photons, getTotalWeight must run first,
 * since emitPhoton scales by the total it stored. A third part sums the lights that are stored
 * with the irradiance map into one record.
 */
#include "driver/renderlighthelper.h"

#include "driver/diffusebsdf.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/renderlight.h"
#include "driver/lightsamplerinterface.h"
#include "geometry/krenderinstance.h"
#include "sobrane/bsdfsampler.h"
#include "sobrane/globallightmanager.h"
#include "sobrane/kelosequencedata.h"

#include <algorithm>
#include <cstdint>
#include <limits>

using CoreColor = KUtils::Color;

namespace {

const CoreColor black(0.0f, 0.0f, 0.0f);
constexpr unsigned rayFlagCacheLight = 0x100;

// A light's photons, subdivs squared, and sums of them stop at the largest photon index: the
// subdivs go up to 2e9, whose square no int holds.
int64_t cappedPhotons(int64_t photons) { return std::min<int64_t>(photons, std::numeric_limits<int>::max()); }

int64_t photonCount(const PhotonSettings& settings) {
  const int64_t subdivs = settings.subdivs;
  // Multiplied in 64 bits: 2e9 squared is 4e18, which fits, and is then capped.
  return cappedPhotons(subdivs * subdivs);
}

}  // namespace

OwnedInterface* RenderLightHelper::findInterface(uint64_t id) {
  switch (id) {
    case diffusePhotonsId:
      return &diffusePhotons;
    case directLightId:
      return &directLight;
    case causticPhotonsId:
      return &causticPhotons;
    default:
      return LightSamplingHolder::findInterface(id);
  }
}

void RenderLightHelper::setRenderer(KUtils::KeloRenderer* renderer) {
  // The cast goes down in two steps, through ThreadDataRenderer to Kelo, so the renderer passed in
  // must really be a Kelo.
  driver = static_cast<Kelo*>(static_cast<ThreadDataRenderer*>(renderer));
  // Called for its side effect, storing the diffuse total; the returned value is not needed here.
  diffusePhotons.getTotalWeight();
}

CoreColor RenderLightHelper::illuminate(KUtils::KeloContext& kelo, KUtils::BSDFSampler* bsdf) {
  RayContext& context = static_cast<RayContext&>(kelo);
  CoreColor sum = black, one = black;
  // The cached frame serves all lights of this sum and is cleared before returning, so it does not
  // outlive the shading point.
  context.cacheShadingFrame();
  if (KRenderInstance* instance = context.currentInstance) {
    // Entry 0 of the instance's list is passed over, and the last entry carries the isLast mark.
    // An instance with one entry gives black.
    for (int i = 1; i < instance->numLights; i++)
      sum += instance->lights[i]->directLight(one, context, bsdf, nullptr, i == instance->numLights - 1);
  } else if (driver) {
    const int count = driver->renderLights.Count();
    for (int i = 0; i < count; i++) sum += driver->renderLights[i]->directLight(one, context, bsdf, nullptr, i == count - 1);
  }
  context.clearShadingFrame();
  return sum;
}

const PhotonSettings& RenderLightHelper::PhotonEmitter::settingsOf(const KRenderLightObj& light) const {
  return diffuse ? light.getDiffuse() : light.getCaustics();
}

int RenderLightHelper::PhotonEmitter::getTotalWeight() {
  int64_t sum = 0;
  if (Kelo* driver = helper.driver)
    for (int i = 0; i < driver->renderLights.Count(); i++) {
      const PhotonSettings& settings = settingsOf(*driver->renderLights[i]);
      // Capping after every addition keeps the running sum far from the 64-bit limit and lets the
      // final value fit an int.
      if (settings.generate) sum = cappedPhotons(sum + photonCount(settings));
    }
  total = static_cast<int>(sum);
  return total;
}

float RenderLightHelper::PhotonEmitter::emitPhoton(KUtils::KeloContext& context, int index) {
  Kelo* driver = helper.driver;
  if (!driver) return 0.0f;
  // The lights own consecutive index ranges. With subdivs 1500 and 500 the first has 0 to 2249999
  // and the second the next 250000. The lights skipped must be those getTotalWeight skips, or the
  // ranges would not match the total.
  int64_t start = 0;
  for (int i = 0; i < driver->renderLights.Count(); i++) {
    KRenderLightObj& light = *driver->renderLights[i];
    const PhotonSettings& settings = settingsOf(light);
    if (!settings.generate) continue;
    const int64_t size = photonCount(settings);
    if (index >= start && index < start + size)
      return light.emitPhoton(context, static_cast<float>(total) / static_cast<float>(size));
    start += size;
  }
  return 0.0f;
}

void RenderLightHelper::DirectLightInterface::evalDirectLight(KUtils::KeloContext& kelo, KUtils::IrradianceSample* record) {
  Kelo* driver = helper.driver;
  if (!driver || !record) return;
  RayContext& context = static_cast<RayContext&>(kelo);
  // Works on a second context, so the flags and forced shadows set below do not touch the
  // caller's; the hit data is carried over by hand.
  RayContext& copy = *context.newSameContext(0);
  copy.rayFlags |= rayFlagCacheLight;
  copy.irradianceSample = 1;
  copy.hitFound = context.hitFound;
  copy.hit = context.hit;
  copy.origNormal = context.origNormal;
  copy.KUtils::KeloContext::backFace = context.KUtils::KeloContext::backFace;
  copy.dPdx = context.dPdx;
  copy.dPdy = context.dPdy;
  copy.currentInstance = context.currentInstance;
  copy.contextFlags = context.contextFlags;
  copy.channelRecord = context.channelRecord;
  copy.shadow = TRUE;
  // The lights' totals and red, green and blue gradients, summed over the lights stored with the map.
  CoreColor total = black;
  CoreColor gradients[3] = {black, black, black};
  DiffuseBSDF bsdf(copy);
  for (int i = 0; i < driver->renderLights.Count(); i++) {
    KRenderLightObj& light = *driver->renderLights[i];
    LightSamplerInterface* sampler = light.getNativeSampler();
    // Without an instance no light qualifies, and the record is still written, as black.
    if (light.isGILight() || !sampler || !copy.currentInstance) continue;
    if (!copy.currentInstance->isIlluminatedBy(light.getDescriptor()) || !sampler->isStoredInIrradianceMap()) continue;
    KUtils::IrradianceSample sample;
    sample.distance = KUtils::IrradianceSample::noDistance;
    CoreColor out = black;
    // The light's answer is taken from sample; out is only there because the call requires it.
    sampler->sampleDirectLight(out, copy, &bsdf, &sample);
    total += unpackColor(sample.color);
    for (int k = 0; k < 3; k++) gradients[k] += unpackColor(sample.extraColors[k]);
  }
  copy.releaseContext();
  // Sums are kept unpacked and packed once at the end, so packing does not round after every
  // light.
  record->color = packColor(total);
  for (int k = 0; k < 3; k++) record->extraColors[k] = packColor(gradients[k]);
}
