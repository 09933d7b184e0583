/*
 * Shades one hit of a material made of shallow, deep and back scattering layers. setUp must run
 * first: it stores the layer colours and the maps-off flag that the other methods read. shade then
 * either looks the layers up in the material's two irradiance maps or probes the thickness and
 * samples rays through the body, and writes a single result to the context and the render
 * channels. While the maps are in use eval answers black, so direct light is not added a second
 * time.
 */
#include "fastsssshader.h"

#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "kelofastsss.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/shadefragment.h"
#include "ssslayers.h"
#include "ssssampling.h"

#include <algorithm>
#include <climits>

using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr CoreColor black(0.0f, 0.0f, 0.0f);
// GI, photon and the core's own sampling rays, which the maps answer none of.
constexpr unsigned noMapRays = 0x41030;
constexpr unsigned shadowRay = 0x8;
constexpr unsigned giRay = 0x10;
constexpr unsigned photonRay = 0x20;
constexpr unsigned probeRayFlags = 0x1000;
// The core's pass that leaves sample counts to the core.
constexpr int corePass = 3;
constexpr int scatterPattern = 0xfa2456;
// A layer whose mean colour does not exceed this costs no map lookup of its own.
constexpr float layerThreshold = 0.001f;

// layer * part / whole per channel; 0 where the whole is not positive.
CoreColor share(const CoreColor &part, const CoreColor &layer, const CoreColor &whole) {
  // With part 0.3, layer 0.2 and whole 0.8 a channel gives 0.075. The test on whole keeps a black
  // channel from dividing by zero.
  return CoreColor(whole.r > 0.0f ? part.r * layer.r / whole.r : 0.0f, whole.g > 0.0f ? part.g * layer.g / whole.g : 0.0f,
               whole.b > 0.0f ? part.b * layer.b / whole.b : 0.0f);
}

}  // namespace

void FastSssShader::setUp(KeloFastSSS &mtl, KUtils::KeloContext &context) {
  const FastSssParams &p = mtl.params();
  material = &mtl;
  const SssLayers layers = SssLayers::at(p, context, true);
  shallow = layers.shallow;
  deep = layers.deep;
  back = layers.back;
  const auto *sequence = static_cast<const KUtils::SequenceData *>(context.getSequenceData());
  mapsOff = (context.rayFlags & noMapRays) || context.giDepth > 0 || !(context.rayFlags & KUtils::rayFlagCamera) ||
                    (sequence != nullptr && sequence->mtlEditRender)
                ? 1
                : 0;
  // The diffuse base stands for the two front layers only; back is left out and reaches the result
  // through its own evaluator.
  SssDiffuseBrdf::setUp(shallow + deep, p.diffuseRoughness, context);
}

CoreColor FastSssShader::eval(KUtils::KeloContext &context, const Vector &toward, CoreColor &light, CoreColor &unshadowedLight,
                          float lightDensity, int parts) {
  if (!mapsOff)
    return black;
  return SssDiffuseBrdf::eval(context, toward, light, unshadowedLight, lightDensity, parts);
}

void FastSssShader::shade(KUtils::KeloContext &context, int withDiffuse) {
  if (mean(context.weight) < 1e-6f || (context.rayFlags & shadowRay)) {
    setOpaque(context, black);
    return;
  }
  const CoreColor result =
      material->params().algorithm == FastSssParams::fast ? shadeFast(context, withDiffuse) : shadeTraced(context);
  setOpaque(context, result);
  if (KUtils::ShadeFragment *channels = context.channels) {
    const KUtils::Table<int, 100> &list = material->renderChannelList();
    for (int i = 0; i < list.count; i++)
      channels->writeByIndex(list.elements[i], &result);
  }
}

CoreColor FastSssShader::shadeFast(KUtils::KeloContext &context, int withDiffuse) {
  const FastSssParams &p = material->params();
  auto *renderer = static_cast<KUtils::KeloRenderer *>(context.core);
  // An index stays -1 when the algorithm is not the fast one or the render had no core, and the
  // map pointer is then null.
  const int frontId = material->mapOwner(0).mapId, backId = material->mapOwner(1).mapId;
  KUtils::IrradianceMap *frontMap = frontId >= 0 ? renderer->getIrradianceMap(context, frontId) : nullptr;
  KUtils::IrradianceMap *backMap = backId >= 0 ? renderer->getIrradianceMap(context, backId) : nullptr;
  if ((mean(shallow) + mean(deep)) * 0.5f < 1e-6f)
    return black;

  CoreColor base = black;
  // False at GI hits. These also have mapsOff set, so they leave below with base still black and
  // start no further back tracing.
  const bool traceBack = !(context.giDepth > 0 || (context.rayFlags & giRay));
  if (traceBack) {
    setTransparent(context);
    setOpaque(context, withDiffuse ? colour * context.evalDiffuse() : black);
    base = context.resultColor;
  }
  const bool frontFace = !context.backFace;
  SssBackEvaluator backEvaluator(withDiffuse, p.backRadius, p.backscatterDepth, back, roughness);
  const bool corePassHit = static_cast<RayContext &>(context).passKind == corePass &&
                           (context.rayFlags & KUtils::rayFlagCamera) && !(context.rayFlags & giRay);
  // Past this branch mapsOff is 0, which rules out GI hits, so traceBack holds in the rest of the
  // method.
  if (mapsOff || frontMap == nullptr) {
    if (traceBack) {
      CoreColor through;
      backEvaluator.computeSample(&through, context, nullptr, nullptr);
      base += through;
    }
    return base;
  }
  // The back map is registered with the front one; a renderer that made only one gets none.
  if (corePassHit) {
    // In this pass a single lookup with the shallow radius and the summed colour stands for both
    // front layers, so no share is taken.
    if (frontFace) {
      SssDiffuseEvaluator evaluator(withDiffuse, p.shallowRadius, colour, roughness);
      base += frontMap->lookup(context, &evaluator, 0.0f, colour, 0);
    }
    if (mean(back) > layerThreshold && static_cast<RayContext &>(context).irradianceSample == 0 && traceBack &&
        backMap != nullptr)
      base += backMap->lookup(context, &backEvaluator, 0.0f, back, 0);
    return base;
  }
  // Both front layers read the same map and differ in the evaluator's radius; share then scales
  // each lookup down to that layer's part of the summed colour. Hits on the back face skip the
  // shallow layer but keep the deep one.
  if (mean(shallow) > layerThreshold && frontFace) {
    SssDiffuseEvaluator evaluator(withDiffuse, p.shallowRadius, colour, roughness);
    base += share(frontMap->lookup(context, &evaluator, 0.0f, shallow, 0), shallow, colour);
  }
  if (mean(deep) > layerThreshold) {
    SssDiffuseEvaluator evaluator(withDiffuse, p.deepRadius, colour, roughness);
    base += share(frontMap->lookup(context, &evaluator, 0.0f, deep, 0), deep, colour);
  }
  if (mean(back) > layerThreshold && backMap != nullptr)
    base += backMap->lookup(context, &backEvaluator, 0.0f, back, 0);
  return base;
}

CoreColor FastSssShader::shadeTraced(KUtils::KeloContext &context) {
  const FastSssParams &p = material->params();
  // The probe first measures the thickness under the hit and is then handed to runSamples, so it
  // may be released only after the sampling.
  auto *probe = static_cast<RayContext *>(
      context.newSpawnContext(2, CoreColor(0.9f, 0.9f, 0.9f), probeRayFlags, context.hit.geomNormal));
  probe->tracedAlpha = black;
  probe->tracedColor = black;
  const Vector n = context.hit.normal;
  const float reach = p.deepRadius * p.traceDepth;
  probe->ray = KUtils::Ray(context.hit.point, -n);
  probe->rayMin = 0.0;
  // The ray is twice as long as reach because half the distance is used as depth. With a deep
  // radius of 10 and a trace depth of 1 it runs 20 units: a far side at 6 gives depth 3, and no
  // hit leaves depth at 10.
  probe->rayMax = 2.0 * reach;
  // The ray starts on the surface itself with rayMin at 0, so the face it leaves is named here as
  // the one to skip.
  probe->skipId = context.hitId;
  probe->skipOwner = context.hitOwner;
  KUtils::IntersectionData hit;
  float depth = reach;
  int hitId = 0;
  KUtils::GeometryGenerator *hitOwner = nullptr;
  if (context.core->findIntersection(*probe, &hit)) {
    depth = std::min(depth, static_cast<float>(hit.distance) * 0.5f);
    // Copied out now, before the probe is passed on; after a miss the sampler gets 0 and null
    // instead.
    hitId = probe->hitId;
    hitOwner = probe->hitOwner;
  }
  // subdivs reaches 1000000, whose square an int does not hold.
  const long long squared = static_cast<long long>(p.subdivs) * p.subdivs;
  // The default of 8 subdivisions gives 64 samples, and 1000000 is cut to INT_MAX. The core's own
  // pass and photon rays take one sample each.
  const int count = static_cast<RayContext &>(context).passKind == corePass || (context.rayFlags & photonRay)
                        ? 1
                        : static_cast<int>(std::min<long long>(squared, INT_MAX));
  SssScatterSampler sampler(p, context.hit.point, n, depth, hitId, hitOwner);
  CoreColor result = black;
  context.getSequenceData()->qmcSampler->runSamples(result, &sampler, context, probe, count, scatterPattern);
  probe->releaseContext();
  return result;
}
