// KeloMtl's shading: the host's Shade, the weighted matte entry, the set-up of a BRDF from the
// material's cache, maps and the ray context, and the per-thread BRDF pools of its KRenderMtl part.
#include "materials/kelomtl.h"

#include "driver/crashmarker.h"
#include "driver/hostvalues.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "geometry/surfaceproperties.h"
#include "materials/materialrayflags.h"
#include "geometry/corerecords.h"
#include "sobrane/kelosequencedata.h"

#include <algorithm>
#include <cmath>

using namespace kelomtl;
using namespace materialrays;
using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr CoreColor black(0.0f, 0.0f, 0.0f);
constexpr CoreColor white(1.0f, 1.0f, 1.0f);
// Materials log with this flag.
constexpr int materialLogFlags = 4;
constexpr int warningLevel = 10000;
// Below this opacity the surface counts as fully transparent and no BRDF is set up.
constexpr float transparentOpacity = 1e-6f;
// Above this opacity the surface counts as opaque, which lets shadow rays skip some maps.
constexpr float fullOpacity = 0.999999f;
constexpr float noMultiplier = 1e-6f;

bool finite(const Point3 &p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const Vector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A shadow query shows either in the ray's own flags or in the host's shade mode; both must be
// tested.
bool isShadowRay(const RayContext &context) {
  return (context.rayFlags & shadowRay) || context.mode == SCMODE_SHADOW;
}

// Needs a context with sequence data, since it dereferences the pointer unchecked; logOf accepts a
// context without it.
const KUtils::SequenceData &sequenceOf(const RayContext &context) {
  return static_cast<const KUtils::SequenceData &>(*context.getSequenceData());
}

KUtils::ProgressCallback *logOf(const RayContext &context) {
  const KUtils::KeloSequenceData *data = context.getSequenceData();
  return data ? data->progress : nullptr;
}

// Cut off at 0, so a transparency of 1.2 gives 0 and not -0.2.
CoreColor complement(const CoreColor &c) {
  return CoreColor(std::max(1.0f - c.r, 0.0f), std::max(1.0f - c.g, 0.0f), std::max(1.0f - c.b, 0.0f));
}

}  // namespace

void KeloMtl::warnTexmapException(RayContext &context, Texmap *map) {
  if (KUtils::ProgressCallback *log = logOf(context))
    log->logMessage(materialLogFlags, warningLevel, "Texture \"%s\" caused an exception.\n", map->GetName());
}

// Leaves its result in the context first and copies colour and transparency to the host's output
// at the end. The opacity found here is handed down, so the opacity map is not evaluated again for
// the BRDF.
void KeloMtl::Shade(ShadeContext &sc) {
  // Comes before the context test, so that contexts of other renderers get the channel as well.
  if (const int channel = GetGBufID())
    sc.SetGBufferID(channel);
  // The class id is what makes the cast to RayContext below valid. Other contexts return with
  // their output untouched.
  if (sc.globContext == nullptr || sc.ClassID() != RayContextClassId)
    return;
  RayContext &context = static_cast<RayContext &>(sc);
  // A volume that is already set on the hit takes precedence.
  if (context.hit.volume == nullptr)
    context.hit.volume = getVolume(context);
  context.setFlags(RayContext::nativeShading, true);

  const float p = opacity(context);
  if (p >= transparentOpacity) {
    Color colour, transparency;
    shade(context, colour, transparency, nullptr, nullptr, p);
  } else {
    context.resultColor = black;
    context.resultTransparency = white;
    context.resultAlpha = black;
    context.resultAlphaTransparency = white;
  }
  sc.out.c = Color(context.resultColor.r, context.resultColor.g, context.resultColor.b);
  sc.out.t = Color(context.resultTransparency.r, context.resultTransparency.g, context.resultTransparency.b);
}

// An absent, disabled or zero-amount map means opaque. So does a map that throws: its value
// becomes 1, and the blend then gives 1 for any amount.
float KeloMtl::opacity(RayContext &context) {
  Texmap *map = maps_[opacitySlot];
  if (map == nullptr || !mapOn[opacitySlot] || mapAmount[opacitySlot] == 0.0f)
    return 1.0f;
  float value;
  try {
    value = std::clamp(map->EvalMono(context), 0.0f, 1.0f);
  } catch (...) {
    warnTexmapException(context, map);
    value = 1.0f;
  }
  // The amount fades the map towards opaque: amount 50 and map value 0.2 give 0.5 * 0.2 + 1 - 0.5
  // = 0.6.
  const float a = mapAmount[opacitySlot] * 0.01f;
  return a * value + 1.0f - a;
}

// The BRDF lives on the stack for this one call and does not touch the thread pools, which serve
// getBSDF. With null weights the result goes to the context only; otherwise the weighted parts go
// to weightedOutputs. An unknown type shades nothing and returns the result already in the
// context.
void KeloMtl::shade(RayContext &context, Color &colour, Color &transparency, const float *weights,
                    KUtils::Color *weightedOutputs, float p) {
  markThreadCrashSite(logOf(context), ".\\src\\material", 1763, "KeloMtl::shade() {2}");
  switch (cache_.brdf_type) {
  case 0: {
    PhongBRDF brdf;
    shadeBRDF(brdf, context, weights, weightedOutputs, p);
    break;
  }
  case 1: {
    BlinnBRDF brdf;
    shadeBRDF(brdf, context, weights, weightedOutputs, p);
    break;
  }
  case 2: {
    WardBRDF brdf;
    shadeBRDF(brdf, context, weights, weightedOutputs, p);
    break;
  }
  default:
    break;
  }
  colour = Color(context.resultColor.r, context.resultColor.g, context.resultColor.b);
  transparency = Color(context.resultTransparency.r, context.resultTransparency.g, context.resultTransparency.b);
}

// Passes opacity 1, so the opacity map has no effect here. The two colours are dropped because the
// answer is in outputs.
void KeloMtl::shadeWeighted(RayContext &context, const float weights[2], KUtils::Color outputs[3]) {
  Color colour, transparency;
  shade(context, colour, transparency, weights, outputs, 1.0f);
}

// setupBRDF must fill the record before setupContext sees it. Then one of three paths runs: shadow
// rays need only a transparency, weighted calls trace reflection and refraction separately, and
// ordinary shading adds light to the traced result.
void KeloMtl::shadeBRDF(MtlBRDF &brdf, RayContext &context, const float *weights, KUtils::Color *outputs, float p) {
  setupBRDF(context, brdf, p, 0);
  brdf.setupContext(context);
  if (isShadowRay(context)) {
    const CoreColor t = brdf.getBSDFTransparency(context);
    // No light is gathered for a shadow ray. Alpha is the complement of the transparency: 0.3 in a
    // channel gives 0.7.
    context.resultColor = black;
    context.resultTransparency = t;
    context.resultAlpha = complement(t);
    context.resultAlphaTransparency = t;
    return;
  }
  if (weights != nullptr) {
    brdf.setupBasis();
    // A weight of 1e-6 or less skips the trace altogether and yields black, which saves rays whose
    // share would not show.
    outputs[0] = weights[0] > 1e-6f ? brdf.traceReflection() * brdf.reflectionFilter * weights[0] : black;
    if (weights[1] > 1e-6f) {
      CoreColor through = context.resultTransparency;
      outputs[1] = brdf.traceRefraction(through) * brdf.refractionFilter * weights[1];
    } else {
      outputs[1] = black;
    }
    outputs[2] = black;
    // The colours travel in outputs, so the context is left black and opaque.
    context.resultColor = black;
    context.resultTransparency = black;
    context.resultAlphaTransparency = black;
    context.resultAlpha = white;
    return;
  }
  // Kept in a local and added last, so that a result colour written by the trace cannot overwrite
  // it.
  const CoreColor light = context.evalLight(brdf);
  brdf.traceBSDFForward(context, 1);
  context.resultColor += light;
}

// Blends a map over a parameter, treating the texel as premultiplied by its alpha. At amount 100,
// a texel of 0.2 with alpha 0.25 over a parameter of 0.4 gives 0.2 + 0.4 * 0.75 = 0.5. With
// skipMap or no active map the parameter comes back unchanged.
CoreColor KeloMtl::evalColorParam(RayContext &context, const Color &colour, int slot, bool skipMap) {
  const CoreColor parameter(colour.r, colour.g, colour.b);
  Texmap *map = activeMap(slot);
  if (map == nullptr || skipMap)
    return parameter;
  AColor texel;
  // Restored below on both paths, because the catch block falls through to the same line.
  const int savedEvaluation = context.textureEvaluation;
  context.textureEvaluation = 0;
  try {
    texel = map->EvalColor(context);
  } catch (...) {
    warnTexmapException(context, map);
    // Black with full alpha: at amount 100 a failing map hides the parameter completely.
    texel = AColor(0.0f, 0.0f, 0.0f, 1.0f);
  }
  context.textureEvaluation = savedEvaluation;
  // Alpha is held to 0..1, but colours are only cut at 0, so texels brighter than 1 keep their
  // value.
  const float alpha = std::clamp(texel.a, 0.0f, 1.0f);
  const CoreColor c(std::max(texel.r, 0.0f), std::max(texel.g, 0.0f), std::max(texel.b, 0.0f));
  const float a = mapAmount[slot] * 0.01f;
  const CoreColor result = c * a + parameter * (1.0f - a * alpha);
  // One test covers three channels, since a NaN or infinity in any of them makes the sum
  // non-finite.
  return std::isfinite(result.r + result.g + result.b) ? result : black;
}

// A straight blend: amount 25, map value 0.4 and glossiness 0.8 give 0.25 * 0.4 + 0.75 * 0.8 =
// 0.7.
float KeloMtl::evalGlossinessParam(RayContext &context, float glossiness, int slot, bool skipMap) {
  Texmap *map = activeMap(slot);
  if (map == nullptr || skipMap)
    return glossiness;
  const float a = mapAmount[slot] * 0.01f;
  return a * std::clamp(map->EvalMono(context), 0.0f, 1.0f) + (1.0f - a) * glossiness;
}

// Unlike glossiness, the map value has no upper limit, as indices of refraction exceed 1: amount
// 50, map value 2 and parameter 1.5 give 1.75.
float KeloMtl::evalIORParam(RayContext &context, float ior, int slot) {
  Texmap *map = activeMap(slot);
  if (map == nullptr)
    return ior;
  const float a = mapAmount[slot] * 0.01f;
  return a * std::max(map->EvalMono(context), 0.0f) + (1.0f - a) * ior;
}

// Changes normal only when it returns true; after a failure the caller goes on with the unbumped
// one. Non-finite values are logged, while a sum that cancels to zero length is rejected silently.
bool KeloMtl::bumpedNormal(RayContext &context, Texmap *map, float scale, Vector &normal) {
  KUtils::ProgressCallback *log = logOf(context);
  const Point3 perturbation = map->EvalNormalPerturb(context) * scale;
  if (!finite(perturbation)) {
    if (log)
      log->logMessage(materialLogFlags, warningLevel, "Texture \"%s\" returned an invalid bump normal (XYZ %g, %g, %g).\n",
                      map->GetName(), perturbation.x, perturbation.y, perturbation.z);
    return false;
  }
  const Vector world = toVector(context.VectorTo(perturbation, REF_WORLD));
  Vector bumped = context.ShadeContext::backFace ? normal - world : normal + world;
  const float length = bumped.length();
  if (!finite(bumped) || !std::isfinite(length)) {
    if (log)
      log->logMessage(materialLogFlags, warningLevel, "Invalid bump normal\n");
    return false;
  }
  // A perturbation that cancels the normal leaves no direction to shade with.
  if (!(length > 1e-12f))
    return false;
  normal = bumped / length;
  return true;
}

// Copies the cache, the evaluated maps and the render settings into brdf. Order matters: the index
// of refraction and the bumped normal are in the context before the colour maps run, and the
// switches near the end override values set earlier. The context's normal and orientation are
// changed only for the duration of the call.
void KeloMtl::setupBRDF(RayContext &context, MtlBRDF &brdf, float p, int noTwoSided) {
  const KeloMtlCache &c = cache_;
  const KUtils::SequenceData &sequence = sequenceOf(context);
  const KUtils::KeloSequenceParams &render = sequence.params;
  const bool shadowOnly = isShadowRay(context);

  // Set on the context first, so that maps evaluated later can read it.
  const float ior = evalIORParam(context, c.refraction_ior, iorSlot);
  context.SetIOR(ior);

  const Vector savedNormal = context.hit.normal;
  // A shadow ray on an opaque surface does not need the bump, nor do bounces at giDepth 1 and
  // deeper, so the map is not evaluated there.
  if (Texmap *bump = activeMap(bumpSlot); bump != nullptr && (!shadowOnly || p <= fullOpacity) && context.giDepth < 1) {
    Vector normal = context.hit.normal;
    if (bumpedNormal(context, bump, mapAmount[bumpSlot] * 0.01f, normal))
      context.hit.normal = normal;
  }
  // The same flag drives the second flip at the end; the two calls must stay paired.
  const bool flipped = c.hasRefraction && context.ShadeContext::backFace;
  if (flipped)
    context.flipNormal();

  brdf.volume = cache_.hasInteriorVolume ? &volume_ : nullptr;
  brdf.renderChannels = renderChannels_.elements;
  brdf.renderChannelCount = renderChannels_.count;
  // The record keeps the surface's own orientation; the context reports whether its normal is
  // turned towards the viewer.
  const bool turned = context.flippedNormal != 0;
  // If the context has turned the normal, both normals are negated and the side inverted, so 1
  // becomes 0. The unflipped fields keep the context's view.
  const int facing = context.ShadeContext::backFace ? 1 : 0;
  brdf.normal = turned ? -context.hit.normal : context.hit.normal;
  brdf.geomNormal = turned ? -context.hit.geomNormal : context.hit.geomNormal;
  brdf.facing = turned ? !facing : facing;
  brdf.normalUnflipped = context.hit.normal;
  brdf.geomNormalUnflipped = context.hit.geomNormal;
  brdf.facingUnflipped = facing;
  brdf.opacityTransparency = CoreColor(1.0f - p, 1.0f - p, 1.0f - p);
  // The global override can switch two-sidedness on, but it cannot beat the caller's noTwoSided or
  // a refractive material.
  brdf.twoSided = (c.option_doubleSided || sequence.force2Sided) && !noTwoSided && !c.hasRefraction;

  // Shadow rays take only transparency from the BRDF, so the diffuse map is skipped for them. Like
  // the other two filter colours, the result is scaled by opacity.
  brdf.diffuseColor = evalColorParam(context, c.diffuse, diffuseSlot, shadowOnly || p < 1e-12f) * p;
  brdf.qmcgiSubdivs = render.qmcgi_subdivs;
  brdf.diffuseRoughness = c.diffuse_roughness;

  // Evaluated for shadow rays too: it decides what passes through, and reflectionSkip below
  // depends on it.
  brdf.refractionColor = evalColorParam(context, c.refraction, refractSlot, false) * p;

  // With glossy effects off, reflection and refraction become perfectly sharp. The highlight keeps
  // its own glossiness unless it is locked to the reflection's.
  const bool glossy = render.options_glossyEffects != 0;
  brdf.refractionGlossiness =
      glossy ? evalGlossinessParam(context, c.refraction_glossiness, refractGlossinessSlot, false) : 1.0f;
  brdf.refractionSubdivs = c.refraction_subdivs;
  brdf.refractionIOR = ior;
  brdf.traceRefractions = c.option_traceRefraction;
  brdf.traceRefractionsOption = c.option_traceRefraction;
  brdf.refractionMaxDepth = c.refraction_maxDepth;
  brdf.refractionExitColor = coreColorOf(c.refraction_exitColor);
  brdf.useRefractionExitColor = c.refraction_useExitColor;
  brdf.fogOn = c.fogEnabled;
  brdf.affectShadows = c.refraction_affectShadows;
  brdf.affectAlpha = c.refraction_affectAlpha;

  const CoreColor &q = brdf.refractionColor;
  // When a shadow ray meets an opaque surface without refraction, nothing gets through whatever
  // the reflection is, so its maps can be left out.
  const bool reflectionSkip = shadowOnly && (q.r + q.g + q.b) / 3.0f < 1e-12f && p > fullOpacity;
  brdf.reflectionColor = evalColorParam(context, c.reflection, reflectSlot, reflectionSkip) * p;

  brdf.reflectionGlossiness =
      glossy ? evalGlossinessParam(context, c.reflection_glossiness, reflectGlossinessSlot, reflectionSkip) : 1.0f;
  brdf.hilightGlossiness = c.reflection_lockGlossiness
                               ? brdf.reflectionGlossiness
                               : evalGlossinessParam(context, c.hilight_glossiness, hilightGlossinessSlot, reflectionSkip);
  brdf.specularOn = 1;
  brdf.reflectionSubdivs = c.reflection_subdivs;
  brdf.traceReflectionsOption = c.option_traceReflection;
  brdf.fresnel = c.reflection_fresnel;
  brdf.reflectionMaxDepth = c.reflection_maxDepth;
  brdf.reflectionExitColor = coreColorOf(c.reflection_exitColor);
  // Locked, it follows the refraction index including that slot's map, and the Fresnel map is not
  // evaluated.
  brdf.fresnelIOR = c.reflection_lockIOR ? brdf.refractionIOR : evalIORParam(context, c.reflection_ior, fresnelIorSlot);

  brdf.fogColor = coreColorOf(c.refraction_fogColor);
  brdf.fogBias = c.fogBiasFactor;
  brdf.translucencyMultiplier = c.translucency_multiplier;
  brdf.scatterCoefficient = c.scatterGain;
  brdf.frontBackCoefficient = c.translucency_fbCoeff;
  brdf.thickness = c.translucency_thickness;
  brdf.translucencyType = c.translucency_on;
  brdf.translucencyColor = evalColorParam(context, c.translucency_color, translucencySlot, false);
  brdf.glossyAsGI = c.option_traceDiffuseAndGlossy;
  brdf.reflectiveCaustics = render.caustics_on ? 0 : brdf.glossyAsGI ? render.gi_reflectCaustics : 1;
  brdf.refractiveCaustics = render.caustics_on ? 0 : render.gi_refractCaustics;
  brdf.cutOff = c.option_cutOff;
  brdf.useIrradMap = c.option_useIrradMap;
  brdf.preservationMode = c.preservationMode;
  brdf.anisotropy = c.anisotropy;
  brdf.anisotropyRotation = c.anisotropy_rotation;
  brdf.anisotropyDerivation = c.anisotropy_derivation;
  brdf.anisotropyAxis = c.anisotropy_axis;
  brdf.anisotropyChannel = c.anisotropy_channel;
  if (maps_[environmentSlot] != nullptr && mapOn[environmentSlot]) {
    brdf.environmentMap = maps_[environmentSlot];
    brdf.environmentPriority = c.option_evironment_priority;
  } else {
    brdf.environmentMap = nullptr;
    // The lowest int, so that no real priority ranks below a slot without a map.
    brdf.environmentPriority = INT_MIN;
  }
  // The maps that the holders registered for this render; none while unregistered.
  brdf.reflectInterpolationMap = reflectMap_.map(context);
  brdf.refractInterpolationMap = refractMap_.map(context);
  brdf.reflectUseInterpolation = c.reflection_useInterpolation;
  brdf.refractUseInterpolation = c.refraction_useInterpolation;
  brdf.reflectOnBack = c.option_reflectOnBack;
  brdf.traceReflections = c.option_traceReflection;

  brdf.computeGI = render.gi_on;
  const KUtils::SurfaceProperties *object = context.hit.surfaceProperties;
  // Must come before the object's multiplier test: a photon ray turns GI on even if the render has
  // it off, but an object with a multiplier near 0 can still turn it off again.
  if (context.rayFlags & photonRay) {
    if (object != nullptr && std::fabs(object->generateCaustics) < noMultiplier)
      brdf.traceReflections = brdf.traceRefractions = 0;
    brdf.computeGI = 1;
  }
  if (object != nullptr) {
    // The first hit is governed by what the object receives, later bounces by what it generates.
    const float multiplier = context.giDepth == 0 ? object->receiveGIMult : object->generateGIMult;
    if (std::fabs(multiplier) < noMultiplier)
      brdf.computeGI = 0;
  }
  if (!render.options_reflectionRefraction) {
    brdf.traceReflections = brdf.traceRefractions = 0;
  } else if (render.options_limitDepth) {
    // Replaces both of the material's depths, also when the global limit is the larger one.
    brdf.reflectionMaxDepth = brdf.refractionMaxDepth = render.options_maxDepth;
  }
  // Stands last because it only switches things off. Disabled reflective caustics also remove the
  // highlights; disabled refractive ones affect refraction alone.
  if (context.rayFlags & giRay) {
    if (!render.gi_reflectCaustics)
      brdf.traceReflections = brdf.specularOn = 0;
    if (!render.gi_refractCaustics)
      brdf.traceRefractions = 0;
  }

  // Undone in reverse order: first the orientation, then the normal from before the bump.
  if (flipped)
    context.flipNormal();
  context.hit.normal = savedNormal;
}

// Sizes the pools by the sequence's thread count; without a sequence they are reset for 0 threads.
void KeloMtl::renderBegin(int, KUtils::KeloCore *core) {
  const KUtils::KeloSequenceData *data = coreSequence(core);
  const int threads = data != nullptr ? data->numThreads : 0;
  phongPool.reset(threads);
  blinnPool.reset(threads);
  wardPool.reset(threads);
}

// BRDFs point straight into the channel list, so all of them must be out of use by now.
void KeloMtl::renderEnd(KUtils::KeloCore *) {
  phongPool.clear();
  blinnPool.clear();
  wardPool.clear();
  renderChannels_.freeMem();
}

namespace {

// Null for a thread outside the pool's range, which getBSDF passes on to its caller.
template <class Variant>
MtlBRDF *takePooled(BRDFPool<Variant> &pool, int thread) {
  return pool.serves(thread) ? pool.take(thread) : nullptr;
}

}  // namespace

// Takes a BRDF from the calling thread's pool and fills it for this hit. Null means a fully
// transparent surface, an unknown type or a thread without a pool. Whatever it returns has to go
// back through releaseBSDF.
KUtils::BSDFSampler *KeloMtl::getBSDF(KUtils::KeloContext &kelo, bool flags) {
  RayContext &context = static_cast<RayContext &>(kelo);
  const float p = opacity(context);
  if (p < transparentOpacity)
    return nullptr;
  const int thread = context.threadIndex;
  MtlBRDF *brdf = nullptr;
  switch (cache_.brdf_type) {
  case 0:
    brdf = takePooled(phongPool, thread);
    break;
  case 1:
    brdf = takePooled(blinnPool, thread);
    break;
  case 2:
    brdf = takePooled(wardPool, thread);
    break;
  default:
    break;
  }
  if (brdf == nullptr)
    return nullptr;
  setupBRDF(context, *brdf, p, flags ? 1 : 0);
  brdf->setupContext(context);
  return brdf;
}

// Picks the pool from the current type and the context's thread, so neither may change between
// getBSDF and this call; the BRDF would otherwise land in the wrong pool.
void KeloMtl::releaseBSDF(KUtils::KeloContext &context, KUtils::BSDFSampler *bsdf) {
  if (bsdf == nullptr)
    return;
  MtlBRDF *brdf = static_cast<MtlBRDF *>(bsdf);
  const int thread = context.threadIndex;
  switch (cache_.brdf_type) {
  case 0:
    if (phongPool.serves(thread))
      phongPool.give(thread, brdf);
    break;
  case 1:
    if (blinnPool.serves(thread))
      blinnPool.give(thread, brdf);
    break;
  case 2:
    if (wardPool.serves(thread))
      wardPool.give(thread, brdf);
    break;
  default:
    break;
  }
}

// The list is emptied in renderEnd, so channels have to be added anew for each render.
void KeloMtl::addRenderChannel(int channelIndex) { renderChannels_.append(channelIndex); }

// The volume is a member of the material and stays owned by it. The condition matches the one in
// setupBRDF, so hit and BRDF agree on the interior.
KUtils::KeloVolume *KeloMtl::getVolume(KUtils::KeloContext &) {
  return cache_.hasInteriorVolume ? &volume_ : nullptr;
}
