// The main material's BRDFs: the secondary rays of reflection and refraction and the shading
// result of a hit.
#include "materials/mtlbrdf.h"

#include "driver/raycontext.h"
#include "materials/brdfsamplecallbacks.h"
#include "materials/glossylobesampler.h"
#include "materials/materialrayflags.h"
#include "materials/tangentframe.h"
#include "sobrane/irradiancemap.h"
#include "sobrane/shadefragment.h"

#include <algorithm>
#include <cmath>

using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr CoreColor black(0.0f, 0.0f, 0.0f);
constexpr CoreColor white(1.0f, 1.0f, 1.0f);
// Far end handed to traceUnitDir for the single reflection and refraction rays, which start at
// distance 0.
constexpr double traceEnd = 1e18;
constexpr float mirrorDensity = 1e18f;
// Refraction stops once a path has spawned this many rays.
constexpr int maxSpawnDepth = 150;
using namespace materialrays;
// The glossy bases are the sharp ones with 0x1000 added; reflection and refraction differ in the
// low bits, 2 against 4. The flag functions below only ever add bits to a base.
constexpr unsigned mirrorReflectionFlags = 0x8002;
constexpr unsigned glossyReflectionBase = 0x9002;
constexpr unsigned refractionBase = 0x8004;
constexpr unsigned glossyRefractionBase = 0x9004;
// The core's pass in which lobe samplers leave the sample count to it.
constexpr int corePassKind = 3;

// Render channels of the reflection and refraction parts.
enum ChannelId : int {
  // Each part is stored three ways, and shade keeps them consistent: the raw colour times its
  // filter gives the filtered part, so 119 × 118 = 102 and 121 × 120 = 103.
  reflectionChannel = 102,
  refractionChannel = 103,
  reflectionFilterChannel = 118,
  rawReflectionChannel = 119,
  refractionFilterChannel = 120,
  rawRefractionChannel = 121,
};

// Turns alpha into transparency and back. A channel above 1 gives 0 instead of a negative value:
// 0.25 becomes 0.75, 1.2 becomes 0.
CoreColor clampedComplement(const CoreColor& c) {
  return CoreColor(std::max(0.0f, 1.0f - c.r), std::max(0.0f, 1.0f - c.g), std::max(0.0f, 1.0f - c.b));
}

}  // namespace

// With weight 1 and cutOff 0.01, a filter of (0.06, 0, 0) averages 0.02 and passes, while (0.02,
// 0, 0) averages about 0.0067 and stops. The comparison is strict, so a black filter stops even at
// a cutOff of 0.
bool MtlBRDF::passesCutOff(const CoreColor& filter) const {
  const CoreColor& w = context->weight;
  return (filter.r * w.r + filter.g * w.g + filter.b * w.b) / 3.0f > cutOff;
}

// Filling a record lifts the pass 3 rule but not the photon one. Otherwise 8 subdivs give 64
// samples.
int MtlBRDF::lobeSampleCount(int subdivs, bool fillingRecord) const {
  if ((context->rayFlags & photonRay) || (context->passKind == corePassKind && !fillingRecord)) return 0;
  return subdivs * subdivs;
}

unsigned MtlBRDF::glossyReflectionFlags() const {
  unsigned flags = reflectiveCaustics ? glossyReflectionBase : glossyReflectionBase | noCaustics;
  if (glossyAsGI == 2 || (glossyAsGI == 1 && context->giDepth > 0)) flags |= giRay;
  return flags;
}

unsigned MtlBRDF::glossyRefractionFlags() const {
  unsigned flags = refractiveCaustics ? glossyRefractionBase : glossyRefractionBase | noCaustics;
  if (glossyAsGI == 2 || (glossyAsGI == 1 && context->giDepth > 0)) flags |= giRay;
  // Added for any translucency type, whereas only type 1 also changes the lobe's axis in
  // traceRefraction.
  if (translucencyType) flags |= translucentRefraction;
  return flags;
}

CoreColor MtlBRDF::traceReflection() {
  if (!reflectionOn) return black;
  if (context->rayDepth >= reflectionMaxDepth) return reflectionExitColor;
  if (!passesCutOff(reflectionFilter)) return black;
  if (glossyReflection) return traceGlossyReflection();
  // The filter goes along with the spawned context, but the colour returned is still unfiltered;
  // shade multiplies it in once. The context must be released after the trace, on every path that
  // spawned it.
  RayContext* spawned = context->newSpawnContext(0, reflectionFilter, mirrorReflectionFlags, reflectionDir);
  spawned->spawnMark = 0;
  spawned->setEnvironmentOverride(environmentMap, environmentPriority, true);
  GlossyLobeSampler::reflectDerivatives(*context, *spawned, reflectionDir);
  spawned->sampleDensity = mirrorDensity;
  const CoreColor c = spawned->traceUnitDir(reflectionDir, 0.0, traceEnd);
  spawned->releaseContext();
  return c;
}

CoreColor MtlBRDF::reflectThroughLobe(GlossyLobeSampler& sampler) {
  ReflectionSampleCallback callback(*this, sampler);
  // Rays flagged coreSampling bypass the map and trace the lobe directly. The same callback serves
  // both ways, as the map's source of samples and as the direct estimate.
  if (!(context->rayFlags & coreSampling) && reflectUseInterpolation && reflectInterpolationMap)
    return reflectInterpolationMap->lookup(*context, &callback, reflectionGlossiness, reflectionFilter, 0);
  CoreColor out;
  callback.computeSample(&out, *context, nullptr, nullptr);
  return out;
}

CoreColor MtlBRDF::traceRefraction(CoreColor& transparency) {
  // Reaching refractionMaxDepth does not end the path, since the ray then continues straight on;
  // this spawn limit is what bounds a long chain of such rays.
  if (!traceRefractions || context->spawnDepth >= maxSpawnDepth || !passesCutOff(refractionFilter)) {
    transparency = black;
    return black;
  }
  const bool pastDepth = context->rayDepth >= refractionMaxDepth;
  // Transparency is left as the caller passed it, white from shade.
  if (pastDepth && useRefractionExitColor) return refractionExitColor;
  // Past the depth limit even a glossy refraction takes this single-ray branch.
  if (pastDepth || !glossyRefraction) {
    // Past the depth limit the ray goes on unbent.
    const Vector direction = pastDepth ? context->viewDir : refractionDir;
    unsigned flags = refractionBase;
    if (!pastDepth && translucencyType) flags |= translucentRefraction;
    RayContext* spawned = context->newSpawnContext(0, refractionFilter, flags, direction);
    spawned->spawnMark = 0;
    // Only a bent ray enters the material's medium; the unbent one keeps the index its context was
    // spawned with.
    if (!pastDepth) spawned->ior = refractionIOR;
    if (affectShadows) spawned->sampleDensity = context->sampleDensity;
    spawned->setEnvironmentOverride(environmentMap, environmentPriority, true);
    const CoreColor c = spawned->traceUnitDir(direction, 0.0, traceEnd);
    // tracedAlpha has to be read before the context is released. With a traced alpha of 0.25 and a
    // filter of 0.8, white becomes 0.75 and then 0.6, from which shade derives an alpha of 0.4
    // under affectAlpha.
    transparency *= clampedComplement(spawned->tracedAlpha);
    spawned->releaseContext();
    transparency *= refractionFilter;
    return c;
  }
  transparency = black;
  // Hard translucency centres the lobe opposite the working normal, independent of the view; the
  // other types spread it around the refracted direction.
  const Vector axis = translucencyType == 1 ? -normalUnflipped : refractionDir;
  RefractionSampleCallback callback(*this, axis, refractionExponent);
  if (!(context->rayFlags & coreSampling) && refractUseInterpolation && refractInterpolationMap)
    return refractInterpolationMap->lookup(*context, &callback, refractionGlossiness, refractionFilter, 0);
  CoreColor out;
  callback.computeSample(&out, *context, nullptr, nullptr);
  return out;
}

// Traces both parts unfiltered and applies the filters here, so that the raw colours remain
// available for the channels.
void MtlBRDF::shade(KUtils::KeloContext& kelo, int withDiffuse) {
  const CoreColor raw = traceReflection();
  const CoreColor reflected = raw * reflectionFilter;
  // Has to start white, because traceRefraction multiplies into it.
  CoreColor transparency = white;
  const CoreColor rawRefraction = traceRefraction(transparency);
  const CoreColor refracted = rawRefraction * refractionFilter;
  // evalDiffuse is not called at all unless both switches are on.
  const CoreColor diffuse = withDiffuse && computeGI ? diffuseFilter * kelo.evalDiffuse() : black;
  const CoreColor total = diffuse + reflected + refracted;

  if (KUtils::ShadeFragment* fragment = kelo.getGBufferFragment(0)) {
    fragment->writeById(reflectionChannel, &reflected);
    fragment->writeById(refractionChannel, &refracted);
    fragment->writeById(reflectionFilterChannel, &reflectionFilter);
    fragment->writeById(rawReflectionChannel, &raw);
    fragment->writeById(refractionFilterChannel, &refractionFilter);
    fragment->writeById(rawRefractionChannel, &rawRefraction);
    for (int i = 0; i < renderChannelCount; i++) fragment->writeByIndex(renderChannels[i], &total);
  }

  kelo.resultColor = total;
  kelo.resultTransparency = opacityTransparency;
  // Alpha follows the opacity alone unless affectAlpha is set on a ray without coreSampling: an
  // opacity transparency of 0.3 gives alpha 0.7. Otherwise it follows what the refraction let
  // through, so a glossy refraction, which lets nothing through, yields alpha 1.
  if (!affectAlpha || (kelo.rayFlags & coreSampling)) {
    kelo.resultAlphaTransparency = opacityTransparency;
    kelo.resultAlpha = clampedComplement(opacityTransparency);
  } else {
    kelo.resultAlphaTransparency = black;
    kelo.resultAlpha = clampedComplement(transparency);
  }
}

namespace {

// The variant's sampler, filled by the variant, through reflectThroughLobe.
template <class Sampler, class Variant>
CoreColor traceLobeOf(Variant& brdf) {
  // initLobeSampler is not virtual and takes a different sampler in each variant, hence the
  // template. The sampler lives on the stack for this one reflection.
  Sampler sampler;
  brdf.initLobeSampler(sampler);
  return brdf.reflectThroughLobe(sampler);
}

// What the half-vector samplers (Blinn and Ward) take alike.
template <class Sampler>
void takeHalfVectorLobe(const MtlBRDF& brdf, Sampler& sampler) {
  sampler.total = black;
  sampler.filter = brdf.reflectionFilter;
  sampler.basis = brdf.stretchedBasis;
  sampler.normal = brdf.normalUnflipped;
  sampler.geomNormal = brdf.geomNormalUnflipped;
  // viewDir runs along the ray into the surface, so the product is negative when the geometric
  // normal faces the viewer.
  sampler.side = signOf(brdf.context->viewDir * brdf.geomNormalUnflipped);
}

}  // namespace

void PhongBRDF::initLobeSampler(PhongLobeSampler& sampler) const {
  // Unlike the half-vector lobes, this one is centred on the mirror direction and takes its
  // anisotropy from the stretch matrix, not the stretched basis.
  sampler.init(reflectionDir, reflectionExponent, stretch, reflectionFilter, geomNormalUnflipped, normalUnflipped);
}

CoreColor PhongBRDF::traceGlossyReflection() { return traceLobeOf<PhongLobeSampler>(*this); }

void BlinnBRDF::initLobeSampler(BlinnLobeSampler& sampler) const {
  takeHalfVectorLobe(*this, sampler);
  // A higher value means a tighter lobe: glossiness 0.5 gives 2^3.5 - 1, about 10.3.
  sampler.exponent = reflectionExponent;
}

CoreColor BlinnBRDF::traceGlossyReflection() { return traceLobeOf<BlinnLobeSampler>(*this); }

void WardBRDF::initLobeSampler(WardLobeSampler& sampler) const {
  takeHalfVectorLobe(*this, sampler);
  // For this variant reflectionExponent holds a roughness, which shrinks as glossiness rises: 0.8
  // gives 0.04.
  sampler.roughness = reflectionExponent;
}

CoreColor WardBRDF::traceGlossyReflection() { return traceLobeOf<WardLobeSampler>(*this); }
