/*
 * Traces a glossy reflection or refraction lobe from a hit and answers its mean colour, for an
 * interpolation map to store. Each callback spawns a ray context, pairs it with a lobe sampler and
 * lets runLobe drive the core's sampling loop over both. The answer is read from the sampler's
 * total rather than from the loop's result, which keeps the filter out of it. When a record is
 * passed, the same colour is packed into that too.
 */
#include "materials/brdfsamplecallbacks.h"

#include "driver/raycontext.h"
#include "driver/renderlight.h"
#include "foundation/packedcolor.h"
#include "materials/glossylobesampler.h"
#include "materials/mtlbrdf.h"
#include "materials/tangentframe.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/qmcsampler.h"

namespace {

constexpr int reflectionPattern = 159729069;
constexpr int refractionPattern = 9999683;

// Runs sampler over a lobe spawned from context and answers its mean raw colour.
KUtils::Color runLobe(MtlBRDF& brdf, RayContext& context, GlossyLobeSampler& sampler, RayContext& spawned,
                      int count, int pattern) {
  // Has to come before the loop, because the samples are all traced through this one spawned
  // context.
  spawned.setEnvironmentOverride(brdf.environmentMap, brdf.environmentPriority, true);
  // Receives the loop's own result, which is built from the filtered colours and is not used.
  KUtils::Color ignored;
  context.getSequenceData()->qmcSampler->runSamples(ignored, &sampler, context, &spawned, count, pattern);
  // Released only once the loop has finished; the mean outlives it because it is held in the
  // sampler.
  spawned.releaseContext();
  return sampler.total;
}

}  // namespace

void storeLobeSample(KUtils::IrradianceSample& record, const KUtils::Color& out) {
  record.color = packColor(out);
  record.distance = KUtils::IrradianceSample::noDistance;
  // A lobe has no gradients: the words a light's record keeps them in stay black.
  for (int k = 0; k < 3; k++) record.extraColors[k] = 0;
}

void ReflectionSampleCallback::computeSample(KUtils::Color* out, KUtils::KeloContext& kelo, void*,
                                             KUtils::IrradianceSample* record) {
  RayContext& context = static_cast<RayContext&>(kelo);
  // The sampler was filled by the caller, so only the spawned context is prepared here.
  RayContext* spawned =
      context.newSpawnContext(2, brdf.reflectionFilter, brdf.glossyReflectionFlags(), brdf.normalUnflipped);
  *out = runLobe(brdf, context, sampler, *spawned, brdf.lobeSampleCount(brdf.reflectionSubdivs, record != nullptr),
                 reflectionPattern);
  if (record) storeLobeSample(*record, *out);
}

void RefractionSampleCallback::computeSample(KUtils::Color* out, KUtils::KeloContext& kelo, void*,
                                             KUtils::IrradianceSample* record) {
  RayContext& context = static_cast<RayContext&>(kelo);
  RayContext* spawned = context.newSpawnContext(2, brdf.refractionFilter, brdf.glossyRefractionFlags(), axis);
  spawned->ior = brdf.refractionIOR;

  RefractionLobeSampler sampler;
  sampler.total = KUtils::Color(0.0f, 0.0f, 0.0f);
  sampler.filter = brdf.refractionFilter;
  sampler.exponent = exponent;
  // With affectShadows set, the 0 makes the sampler pass on the parent's density instead of the
  // lobe's own.
  sampler.useLobeDensity = brdf.affectShadows ? 0.0f : 1.0f;
  const KUtils::Vector& n = brdf.normalUnflipped;
  tangentFrame(n, sampler.normalFrame[0], sampler.normalFrame[1]);
  sampler.normalFrame[2] = n;
  tangentFrame(axis, sampler.tangentU, sampler.tangentV);
  sampler.axis = axis;
  // The sampler rejects directions with a positive dot product with this normal, so it must point
  // away from the side the rays leave to. Total internal reflection and the facing flag each turn
  // it round; when both hold, the two negations cancel.
  KUtils::Vector geomNormal = brdf.geomNormalUnflipped;
  if (brdf.totalInternalReflection) geomNormal = -geomNormal;
  if (brdf.facingUnflipped) geomNormal = -geomNormal;
  sampler.geomNormal = geomNormal;

  *out = runLobe(brdf, context, sampler, *spawned, brdf.lobeSampleCount(brdf.refractionSubdivs, record != nullptr),
                 refractionPattern);
  if (record) storeLobeSample(*record, *out);
}
