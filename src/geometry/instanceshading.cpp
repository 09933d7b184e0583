// KRenderInstance's shading of a hit: visibility rules, material shading on the ray context's
// host side, the result composition and the matte evaluation.
#include "geometry/instanceshading.h"

#include "driver/hostvalues.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/renderlight.h"
#include "driver/sequencedata.h"
#include "geometry/defaultshadedata.h"
#include "geometry/krenderinstance.h"
#include "geometry/surfacedatainterface.h"
#include "geometry/weightedshademtl.h"
#include "host/objlightdesc.h"
#include "host/stdmat.h"
#include "host/toneop.h"
#include "sobrane/globallightmanager.h"
#include "sobrane/progresscallback.h"
#include "sobrane/shadefragment.h"

#include <algorithm>
#include <cmath>

using CoreColor = KUtils::Color;

namespace {

// Ray flags of the core that this file tests besides the named ones.
constexpr unsigned rayFlagOneLight = 0x20;
constexpr unsigned rayFlagLightSample = 0x40000;
constexpr unsigned rayFlagMatteLight = 0x200000;
const Class_ID keloMapClassId(0x3c8dd69c, 0x50b00b5);
// Channel identifiers of raw lighting, raw shadow and matte shadow.
constexpr int rawLightChannel = 111;
constexpr int rawShadowChannel = 112;
constexpr int matteShadowChannel = 128;

const CoreColor black(0.0f, 0.0f, 0.0f);
const CoreColor white(1.0f, 1.0f, 1.0f);

// Writes the four results together, so an early exit leaves no value from an earlier shade behind.
void setResult(RayContext& context, const CoreColor& colour, const CoreColor& transparency, const CoreColor& alpha,
               const CoreColor& alphaTransparency) {
  context.resultColor = colour;
  context.resultTransparency = transparency;
  context.resultAlpha = alpha;
  context.resultAlphaTransparency = alphaTransparency;
}

void setTransparent(RayContext& context) { setResult(context, black, white, black, white); }

void setOpaqueBlack(RayContext& context) { setResult(context, black, black, white, black); }

float mean(const CoreColor& c) { return (c.r + c.g + c.b) / 3.0f; }

// Returns a reference so that loops over the channels can also assign; an index other than 0 or 1
// gives blue.
float& part(CoreColor& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; }

// A standard material whose map of standard id is on and is a system map.
bool hasKeloMapOn(StdMat2& material, int id) {
  // A standard map id is not a slot number: the material translates it to its own channel first,
  // and the state and the map are both asked for by that channel.
  const int channel = material.StdIDToChannel(id);
  if (material.GetMapState(channel) != MAPSTATE_ON) return false;
  Texmap* map = material.GetSubTexmap(channel);
  return map && map->ClassID() == keloMapClassId;
}

// The host Standard material without a system map in its reflection or refraction slot: what
// one-light rays at ray level 0 see as opaque black.
bool isPlainStdMat(Mtl* material) {
  // The class test has to come first, as it is what permits the static cast below.
  if (material->ClassID() != stdMatClassID) return false;
  StdMat2& standard = static_cast<StdMat2&>(*material);
  return !hasKeloMapOn(standard, ID_RR) && !hasKeloMapOn(standard, ID_RL);
}

int faceMtlID(RayContext& context) {
  return context.hit.shadeData ? context.hit.shadeData->getFaceMtlID(context) : 0;
}

// The number of lights offered to the material.
int lightsFor(const RayContext& context, const KUtils::SequenceData& sequence, int numLights) {
  // One-light and light-sample rays get a single light whatever the GI settings are.
  if (context.rayFlags & (rayFlagOneLight | rayFlagLightSample)) return 1;
  const KUtils::KeloSequenceParams& p = sequence.params;
  // The core runs no GI prepass, so the pass is never the irradiance map's (pass code 3).
  const bool storesDirect = p.gi_on && ((p.gi_primary_type == 3 && p.lightcache_storeDirectLight) ||
                                        (p.gi_primary_type == 1 && p.photonMap_storeDirectLight));
  // With GI on and the primary engine storing direct light, 12 lights become 1; with GI off, or
  // with the store switch of the chosen engine off, the 12 pass through.
  return storesDirect ? 1 : numLights;
}

// Whether the surface is seen by the context's ray, by the ray's kind.
bool isSeen(KRenderInstance& instance, RayContext& context) {
  // The order of the tests decides which rule wins: shadow mode comes before the GI flag, and the
  // GI flag before the camera flag. A shadow evaluation on a GI ray is therefore ruled by
  // castShadows and the light's own exclusion, not by visibleToGI.
  const unsigned flags = context.rayFlags;
  if (context.mode == SCMODE_SHADOW) {
    if (!instance.castShadows) return false;
    const ObjLightDesc* light = static_cast<const ObjLightDesc*>(context.getCurrentLight());
    // Without a current light there is no exclusion to ask about, so castShadows alone has
    // decided.
    return !light || instance.CastsShadowsFrom(*light);
  }
  if (flags & KUtils::rayFlagGI) {
    const KUtils::SurfaceProperties* hit = context.hit.surfaceProperties;
    // At GI depth 0 the object is seen even with visibleToGI off; from depth 1 on the switch
    // counts. A hit without properties counts as visible.
    return !(context.giDepth > 0 && hit && !hit->visibleToGI);
  }
  // From here on the rules concern camera rays: level 0 asks primaryVisible, negative levels are
  // seen, and higher levels go by secondaryVisible.
  if (!(flags & KUtils::rayFlagCamera)) return true;
  if (context.rayLevel == 0) return instance.primaryVisible != 0;
  if (context.rayLevel < 0) return true;
  // The value works as a pair of switches: 3 shows the object to both kinds of secondary ray, 2
  // hides it from reflections, 1 hides it from refractions, and other values hide it from both.
  // With 2, a refracted ray at level 1 still sees it.
  switch (instance.secondaryVisible) {
    case 3:
      return true;
    case 2:
      return !(flags & KUtils::rayFlagReflection);
    case 1:
      return !(flags & KUtils::rayFlagRefraction);
    default:
      return false;
  }
}

// The direct light of the instance's lights at the context's point without the GI light, with
// shadows as the context's shadow switch says.
CoreColor matteDirectLight(KRenderInstance& instance, RayContext& context) {
  CoreColor sum = black;
  const unsigned savedFlags = context.rayFlags;
  // The flag is up while the lights are evaluated and has to come down again before returning,
  // since the same context goes on being used.
  context.rayFlags |= rayFlagMatteLight;
  Point3 normal = context.Normal();
  // nLights may have been cut to 1 by lightsFor, while numLights bounds the instance's array; the
  // smaller one respects both.
  const int count = std::min(context.nLights, instance.numLights);
  for (int i = 0; i < count; i++) {
    KRenderLightObj* light = instance.lights[i];
    // The GI light is left out because evalMatteSurface adds its share separately through the
    // global light manager.
    if (light->isGILight() || !light->getDescriptor()) continue;
    ::Color colour;
    Point3 dir;
    float dotNL = 0.0f, diffuseCoef = 0.0f;
    // A light that does not illuminate the point, or that lies behind the surface, adds nothing;
    // the others are weighted by their diffuse coefficient.
    if (light->getDescriptor()->Illuminate(context, normal, colour, dir, dotNL, diffuseCoef) && dotNL > 0.0f)
      sum += coreColorOf(colour) * diffuseCoef;
  }
  context.rayFlags = savedFlags;
  return sum;
}

}  // namespace

// Shades one hit in stages that build on each other: early exits, preparation of the context, the
// material, blending by visibility, the channel record and at last the matte evaluation. The early
// exits stand before the context's weight is changed, so they have nothing to restore; past that
// point both branches put the weight back.
void KRenderInstance::fullShade(KUtils::KeloContext& kelo, int skip) {
  RayContext& context = static_cast<RayContext&>(kelo);
  const KUtils::SequenceData& sequence = static_cast<const KUtils::SequenceData&>(*context.getSequenceData());
  countShade(context.threadIndex);
  context.currentInstance = this;
  const KUtils::SurfaceProperties* hit = context.hit.surfaceProperties;

  const KUtils::KeloContext* parent = context.parent;
  // A matte hit reached from another matte hit gives black in colour, transparency and both
  // alphas, so it adds neither light nor coverage to its parent.
  if (surfaceProperties.matteSurface && surfaceProperties.matteNoGIOnOtherMattes && parent &&
      parent->hit.surfaceProperties && parent->hit.surfaceProperties->matteSurface) {
    setResult(context, black, black, black, black);
    if (context.channels) context.channels->setNoAtmosphere(1);
    return;
  }

  const unsigned flags = context.rayFlags;
  const bool seen = !skip && isSeen(*this, context);
  // The core traces no sub-rays, so the sub-ray word is always 0.
  const bool matte = (flags & KUtils::rayFlagCamera) && hit && hit->matteSurface && context.mode != SCMODE_SHADOW &&
                     !(flags & (rayFlagOneLight | rayFlagLightSample));

  // An object without a material shows as opaque mid grey and skips the visibility blend and the
  // channel record.
  if (!mtl) {
    setResult(context, CoreColor(0.5f, 0.5f, 0.5f), black, white, black);
    return;
  }
  if ((flags & rayFlagOneLight) && context.rayLevel == 0 && isPlainStdMat(mtl)) {
    setOpaqueBlack(context);
    return;
  }

  // Keeps the normal as it was hit, so the copy has to be taken before the possible flip below.
  context.origNormal = context.hit.normal;
  context.mtlNum = faceMtlID(context);
  if (context.ShadeContext::backFace && ((mtlRequirements & MTLREQ_2SIDE) || sequence.force2Sided))
    context.flipNormal();
  context.nLights = lightsFor(context, sequence, numLights);
  context.out.Reset();

  const CoreColor savedWeight = context.weight;
  context.contextFlags = 0;
  CoreColor& lightMultiplier = context.channelRecord.lightMultiplier;
  // Starts as the object's visibility and is lowered further below by what the material lets
  // through; its mean then decides how likely the material is to be evaluated.
  lightMultiplier = CoreColor(visibility, visibility, visibility);
  context.weight *= visibility;

  if (seen) {
    if (matte) {
      const int savedMode = context.mode;
      // In shadow mode the material works out its transparency, which is what the matte evaluation
      // needs of it; the colour is built there from lights and background.
      context.mode = SCMODE_SHADOW;
      mtl->Shade(context);
      context.mode = savedMode;
    } else {
      // Transparent materials are run twice: first in shadow mode to learn how much passes
      // through, then in full. With visibility 1 and a transparency of 0.75 the multiplier falls
      // to 0.25. The output and the context flags are reset in between so that nothing of the
      // first run reaches the second.
      if ((mtlRequirements & MTLREQ_TRANSP) && context.mode == SCMODE_NORMAL) {
        context.mode = SCMODE_SHADOW;
        mtl->Shade(context);
        context.mode = SCMODE_NORMAL;
        const ::Color through = context.out.t;
        context.out.Reset();
        context.contextFlags = 0;
        lightMultiplier.r *= std::max(0.0f, 1.0f - through.r);
        lightMultiplier.g *= std::max(0.0f, 1.0f - through.g);
        lightMultiplier.b *= std::max(0.0f, 1.0f - through.b);
      }
      const float w = std::clamp(mean(lightMultiplier), 0.0f, 1.0f);
      // GI, one-light and light-sample rays play Russian roulette on the opacity. An opacity of
      // 0.25 gives p = 0.75: a draw below 0.75 skips the material and returns black, fully
      // transparent. Other rays have p = 0 and take no draw.
      const float p = flags & (KUtils::rayFlagGI | rayFlagOneLight | rayFlagLightSample) ? 1.0f - w : 0.0f;
      if (p > 0.0f && context.getQMCValue() < p) {
        context.out.c = ::Color(0.0f, 0.0f, 0.0f);
        context.out.t = ::Color(1.0f, 1.0f, 1.0f);
      } else {
        // Makes up for the skipped samples. With p = 0.75 the survivors are one in four and are
        // scaled by 4, so the mean colour is unchanged; the weight carries the same factor while
        // the material runs.
        const float s = 1.0f / (1.0f - p);
        const CoreColor weightBefore = context.weight;
        const BOOL savedShadow = context.shadow;
        context.weight *= s;
        // Shadows fall on the object only if both its own switch and the global option are on.
        context.shadow = receiveShadows && sequence.params.options_shadows;
        mtl->Shade(context);
        context.shadow = savedShadow;
        context.weight = weightBefore;
        if (p > 0.0f) {
          context.out.c *= s;
          // A survivor counts as opaque because the skipped samples already stand for the
          // transparent share: three of four return 1 and one returns 0, which averages to the
          // 0.75 the material reported.
          context.out.t = ::Color(0.0f, 0.0f, 0.0f);
          // Such a material has its alpha results kept further down, so they have to be made
          // opaque here as well.
          if (context.contextFlags & RayContext::nativeShading) {
            context.resultAlpha = white;
            context.resultAlphaTransparency = black;
          }
        }
      }
      // The host's tone operator maps the samples that reach the image.
      if (context.channelsEnabled && context.globContext && context.globContext->pToneOp) {
        float energy[3] = {context.out.c.r, context.out.c.g, context.out.c.b};
        context.globContext->pToneOp->ScaledToRGB(energy);
        context.out.c = ::Color(energy[0], energy[1], energy[2]);
      }
      // A material may have put its own record in place of the object's while it shaded.
      if ((flags & KUtils::rayFlagGI) && context.surfaceProperties)
        context.out.c *= context.surfaceProperties->generateGIMult;
    }
    const CoreColor c = coreColorOf(context.out.c), t = coreColorOf(context.out.t);
    context.resultColor = c;
    context.resultTransparency = t;
    // Without native shading the alphas follow from the host output's transparency; with it, the
    // values already in the context stand.
    if (!(context.contextFlags & RayContext::nativeShading)) {
      context.resultAlphaTransparency = t;
      context.resultAlpha = white - t;
    }
    const float m = mean(context.resultColor);
    // NaN fails both comparisons, so it takes the finite test to catch it. The small negative
    // margin lets rounding errors through.
    if (m > 999999995904.0f || m < -1e-6f || !std::isfinite(m)) {
      // The exchange reads and clears the flag in one step, so when several threads meet a bad
      // colour at once a single one logs it.
      if (warnInvalidColor.exchange(0)) {
        if (KUtils::ProgressCallback* log = sequence.progress)
          log->logMessage(0, 10000, "Material returned overbright or invalid color (object \"%s\", RGB: %g %g %g)\n",
                          name, context.resultColor.r, context.resultColor.g, context.resultColor.b);
      }
      setOpaqueBlack(context);
    }
    // Lets everything behind the surface through while the colour is added on top. The
    // transparency is replaced after the colour check, so this also holds for a colour just turned
    // black.
    if (mtlRequirements & MTLREQ_ADDITIVE_TRANSP) context.resultTransparency = white;
    context.weight = savedWeight;
  } else {
    setTransparent(context);
    context.weight = savedWeight;
  }

  // Read again after shading, since the material may have replaced the record; matte above went by
  // the hit's own record. This one decides the alpha contribution and the matte evaluation.
  const KUtils::SurfaceProperties* current = context.surfaceProperties;
  const bool currentMatte = current && (flags & KUtils::rayFlagCamera) && current->matteSurface &&
                            context.mode != SCMODE_SHADOW && !(flags & (rayFlagOneLight | rayFlagLightSample));

  // Blends the result with a fully transparent one. At visibility 0.25 an opaque colour of 0.8
  // becomes 0.2 with transparency 0.75, while an unseen hit stays at 0.75 + 0.25 = 1.
  if (visibility < 1.0f) {
    const float v = visibility;
    context.resultTransparency = CoreColor(1.0f - v, 1.0f - v, 1.0f - v) + context.resultTransparency * v;
    context.resultAlphaTransparency = CoreColor(1.0f - v, 1.0f - v, 1.0f - v) + context.resultAlphaTransparency * v;
    context.resultColor *= v;
    context.resultAlpha *= v;
  }

  // The record takes the colour and transparency before the alpha contribution and the matte
  // evaluation change the results.
  if (context.channelsEnabled) {
    RayContext::ChannelRecord& record = context.channelRecord;
    KUtils::SurfaceDataInterface* surface =
        context.hit.surfaceData ? static_cast<KUtils::SurfaceDataInterface*>(
                                      context.hit.surfaceData->findInterface(KUtils::SurfaceDataInterface::id))
                                : nullptr;
    // A surface that offers no data interface is recorded as standing still.
    record.motion = surface ? surface->getVelocity(context) : KUtils::Vector(0.0f, 0.0f, 0.0f);
    record.colour = context.resultColor;
    record.transparency = context.resultTransparency;
    record.normal = context.hit.normal;
    record.point = context.hit.point;
    record.hitDistance = static_cast<float>(context.hit.distance);
    record.shader = context.hit.surfaceShader;
    record.shadeData = context.hit.shadeData;
    record.faceMtlID = faceMtlID(context);
    record.instance = this;
    if (current) applyAlphaContribution(context, current->alphaContribution);
  }

  if (seen && currentMatte) {
    // The matte evaluation adds to the colour, so the material's own has to be cleared first.
    context.resultColor = black;
    evalMatteSurface(context);
  }
}

void applyAlphaContribution(KUtils::KeloContext& context, float a) {
  CoreColor& alpha = context.resultAlpha;
  CoreColor& alphaTransparency = context.resultAlphaTransparency;
  if (a >= 0.0f) {
    alpha *= a;
    alphaTransparency = CoreColor(1.0f - a, 1.0f - a, 1.0f - a) + alphaTransparency * a;
  } else {
    alpha = black;
    alphaTransparency = CoreColor(1.0f + a, 1.0f + a, 1.0f + a) - alphaTransparency * a;
  }
}

// Replaces the surface by the background behind it, darkened where the instance's lights are
// shadowed. It adds to the colour it finds and weighs by the transparencies already in the
// context, so those must be final when it is called; without a properties record or a current
// instance it changes nothing.
void evalMatteSurface(KUtils::KeloContext& kelo) {
  RayContext& context = static_cast<RayContext&>(kelo);
  const KUtils::SurfaceProperties* S = context.surfaceProperties;
  KRenderInstance* instance = context.currentInstance;
  if (!S || !instance) return;
  if ((S->matteReflectionMultiplier > 1e-6f || S->matteRefractionMultiplier > 1e-6f) && S->material &&
      S->material->ClassID() == KeloMtlClassId)
    if (auto* weighted = dynamic_cast<WeightedShadeMtl*>(S->material)) {
      // shadeWeighted works on the same context, so the four results are kept aside and put back,
      // with the first two parts added to the colour. The channels are detached meanwhile so that
      // this extra shading does not write to them.
      const CoreColor saved[4] = {context.resultColor, context.resultTransparency, context.resultAlpha,
                                  context.resultAlphaTransparency};
      KUtils::ShadeFragment* channels = context.channels;
      context.channels = nullptr;
      const float weights[2] = {S->matteReflectionMultiplier, S->matteRefractionMultiplier};
      CoreColor parts[3];
      weighted->shadeWeighted(context, weights, parts);
      context.channels = channels;
      context.resultColor = saved[0] + parts[0] + parts[1];
      context.resultTransparency = saved[1];
      context.resultAlpha = saved[2];
      context.resultAlphaTransparency = saved[3];
    }
  // The driver through the core, as globContext is a host field that materials may change.
  const CoreColor background = static_cast<Kelo&>(*context.getRenderer()).getMaxBgColor(context.ray, context);

  // White means unshadowed, so with matteShadows off the background comes through at full
  // strength.
  CoreColor factor = white;
  if (S->matteShadows) {
    // Evaluates the same lights twice, first with shadows off and then on; the ratio of the two
    // sums is the shadow.
    context.shadow = FALSE;
    CoreColor unshadowed = matteDirectLight(*instance, context);
    context.shadow = TRUE;
    CoreColor shadowed = matteDirectLight(*instance, context);
    if (context.channels) {
      // Two forms of the shadow: the light lost, and the lost fraction. Light of 0.8 without and
      // 0.2 with shadows gives 0.6 and 0.75. Channels with next to no light get 0 instead of a
      // division.
      const CoreColor rawShadow = unshadowed - shadowed;
      CoreColor matteShadow = black;
      for (int i = 0; i < 3; i++)
        part(matteShadow, i) =
            part(unshadowed, i) > 1e-6f ? 1.0f - part(shadowed, i) / part(unshadowed, i) : 0.0f;
      // Written before the GI light is added below, so these channels hold direct light alone.
      context.channels->writeById(rawLightChannel, &shadowed);
      context.channels->writeById(rawShadowChannel, &rawShadow);
      context.channels->writeById(matteShadowChannel, &matteShadow);
    }
    if (S->matteGIMultiplier > 1e-6f)
      if (KUtils::GlobalLightManager* manager = context.getSequenceData()->globalLightManager) {
        CoreColor without = black, with = black;
        manager->evalMatte(context, without, with);
        unshadowed += without;
        shadowed += with;
      }
    // Channels are treated one by one. Light falling from 0.8 to 0.6 gives a factor of 0.75; if
    // the second sum is higher, say 0.7 against 0.5, the factor stays 1 and the surplus 0.2 is
    // added to the colour, as a factor above 1 would brighten the background.
    for (int i = 0; i < 3; i++) {
      const float l0 = part(unshadowed, i), l1 = part(shadowed, i);
      if (l0 > l1) {
        part(factor, i) = l0 >= 1e-12f ? l1 / l0 : 1.0f;
      } else {
        part(factor, i) = 1.0f;
        part(context.resultColor, i) += l1 - l0;
      }
    }
  }
  const float b = S->matteShadowBrightness;
  // Brightness sets how far the shadow takes effect: a factor of 0.25 at brightness 0.5 gives
  // 0.125 + 0.5 = 0.625, and brightness 0 removes the shadow.
  const CoreColor k = factor * b + CoreColor(1.0f - b, 1.0f - b, 1.0f - b);
  // Mixes background and shadow colour by k, then scales by the surface's opacity. A background of
  // 0.8 with k = 0.625 and a black shadow gives 0.5, of which a surface with transparency 0.2 adds
  // 0.4.
  context.resultColor += (background * k + S->matteShadowColor * (white - k)) * (white - context.resultTransparency);
  // Puts the shadow into alpha so that it survives compositing: k = 0.625 adds 0.375 on a surface
  // whose alpha is opaque.
  if (S->matteShadowsAffectAlpha) context.resultAlpha += (white - k) * (white - context.resultAlphaTransparency);
}

// Adds one hit to a path that is being accumulated, where fullShade sets a result of its own.
// Visibility rules, roulette, channels and matte evaluation have no part here.
void KRenderInstance::fastShade(KUtils::KeloContext& kelo) {
  RayContext& context = static_cast<RayContext&>(kelo);
  countShade(context.threadIndex);
  context.origNormal = context.hit.normal;
  context.currentInstance = this;
  context.mtlNum = faceMtlID(context);
  context.flippedNormal = 0;
  // The core runs no GI prepass (pass code 3), so only the one-light rays get a single light.
  context.nLights = context.rayFlags & rayFlagOneLight ? 1 : numLights;
  context.out.Reset();
  // Without a material the accumulated colour, transparency and weight stay as they came in.
  if (!mtl) return;
  mtl->Shade(context);
  // The core keeps the path's accumulated colour and its transparency and alpha multipliers in
  // the context's colour, transparency and alpha transparency.
  const CoreColor c = coreColorOf(context.out.c), t = coreColorOf(context.out.t);
  context.weight *= c;
  // The colour is added before the transparency is updated, since this hit is dimmed by what lies
  // in front of it, not by itself. With 0.5 accumulated, a colour of 0.4 adds 0.2; its own
  // transparency of 0.5 then leaves 0.25 for the next hit.
  context.resultColor += c * context.resultTransparency;
  context.resultTransparency *= t;
  context.resultAlphaTransparency *= t;
}
