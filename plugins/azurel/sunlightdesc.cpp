/*
 * Lights a shading point from the sun's disc and shoots photons from the sun. Update must run
 * first: it reads the node's parameters and refreshes the model, which the other paths only read.
 * Both sampleDirectLight and Illuminate end in directLight, which sets up a SunSampler and one
 * shadow context and hands them to the QMC sampler to average over the cone. emitPhoton draws from
 * the same cone, turned round to shoot away from the sun.
 */
#include "azurel/sunlightdesc.h"

#include "azurel/kelosun.h"
#include "azurel/rendereroptions.h"
#include "driver/diffusebsdf.h"
#include "driver/hostvalues.h"
#include "driver/raycontext.h"
#include "driver/renderlight.h"
#include "host/paramblock.h"
#include "sobrane/bsdfsampler.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/samplecallback.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr int sunPattern = 0x35E6F3FF;
// Must equal the limit in skyColor, or the disc's two weights no longer match. A size multiplier
// below about 0.3 already counts as a point.
constexpr float pointSunCos = 0.999999f;
constexpr unsigned rayFlagCacheLight = 0x100;
const CoreColor black(0.0f, 0.0f, 0.0f), white(1.0f, 1.0f, 1.0f);

// The direction of (u, v) drawn uniformly by solid angle inside the cone of cosine cosRadius
// around w, with u and v completing the basis.
Vector coneDirection(float cosRadius, const Vector& u, const Vector& v, const Vector& w, float x, float y) {
  // Uniform in the cosine means uniform by solid angle. With cosRadius 0.5, x = 0 gives the rim at
  // 60°, x = 0.5 gives 41.4° and x = 1 the axis.
  const float cosTheta = cosRadius + (1.0f - cosRadius) * x;
  const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
  const float phi = 2.0f * pi * y;
  return u * (std::cos(phi) * sinTheta) + v * (std::sin(phi) * sinTheta) + w * cosTheta;
}

// The samples of one shading point inside the sun's cone, each with its shadow ray.
class SunSampler final : public KUtils::SampleCallback {
public:
  SunSampler(RayContext& context, KUtils::BRDFSampler& side, KUtils::QMCSampler& qmc)
      : context(context), side(side), qmc(qmc) {}

  CoreColor sample(KUtils::KeloContext&, KUtils::KeloContext& spawned, float u, int&) override {
    const Vector d = coneDirection(cosRadius, axisU, axisV, axisW, u, qmc.getValue(spawned, 1));
    // Written as a negation so that a NaN is rejected along with directions at or below the
    // surface.
    if (!(d * normal >= 1e-6f)) return black;
    RayContext& shadow = static_cast<RayContext&>(spawned);
    CoreColor occlusion = black;
    if (shadows) {
      spawned.traceUnitRay(KUtils::Ray(origin, d), 0.0, 1e18);
      occlusion = shadow.tracedAlpha;
    } else {
      shadow.tracedAlpha = black;
    }
    // Occlusion is taken per channel, so a shadow can be tinted; more than 1 counts as 1.
    CoreColor lit(color.r * std::max(1.0f - occlusion.r, 0.0f), color.g * std::max(1.0f - occlusion.g, 0.0f),
              color.b * std::max(1.0f - occlusion.b, 0.0f));
    CoreColor unshadowed = color;
    return side.eval(context, d, lit, unshadowed, lightPdf, flags);
  }
  void scaleResult(float factor) override { side.scaleLight(factor); }

  Vector origin{0.0f, 0.0f, 0.0f};
  Vector normal{0.0f, 0.0f, 1.0f};
  CoreColor color = black;
  float cosRadius = 1.0f;
  float lightPdf = 1e18f;
  int flags = 3;
  int shadows = 1;
  Vector axisU, axisV, axisW;

private:
  RayContext& context;
  KUtils::BRDFSampler& side;
  KUtils::QMCSampler& qmc;
};

} // namespace

SunLightDesc::SunLightDesc(INode* node, KeloSun* light) : ObjLightDesc(node), light(light) {}

SunLightDesc::~SunLightDesc() { delete model; }

BaseInterface* SunLightDesc::GetInterface(Interface_ID id) {
  return id == KRenderLightInterfaceId ? &sampler : nullptr;
}

ExclList* SunLightDesc::GetExclList() { return light ? &light->GetExclusionList() : nullptr; }

int SunLightDesc::Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, BOOL shadows,
                         BOOL shadowGeomChanged) {
  ObjLightDesc::Update(t, rc, rgc, shadows, shadowGeomChanged);
  enabled = light ? light->pblock->GetInt(sun_enabled, t) : 0;
  Interval valid = FOREVER;
  readSunSkyParams(inode, t, params, valid);
  // Has to come before updateSkyModel, which copies params and bakes the multiplier into the sun's
  // colours.
  if (params.photometricUnits) params.intensityMultiplier = sunPhotometricMultiplier(params.intensityMultiplier, rgc);
  updateSkyModel(&model, params);
  return 1;
}

void SunLightDesc::LightBinder::bind(KUtils::KeloContext& shadowContext) {
  shadowContext.setCurrentLight(static_cast<ObjLightDesc*>(&desc));
  static_cast<RayContext&>(shadowContext).lightSample = 1;
}

CoreColor SunLightDesc::directLight(RayContext& context, KUtils::BRDFSampler& side, int shadows, LightBinder* lightBinder) const {
  if (!model) return black;
  const SkyModel& m = *model;
  const Vector n = context.hit.normal;
  const Vector w = m.axisW;
  // The left side is minus the sine of the disc's angular radius. At size multiplier 1 that is
  // -0.00466, so a sun centre up to 0.27° below the surface's horizon still goes on; sample then
  // drops the directions that lie below.
  if (-std::sqrt(std::max(0.0f, 1.0f - m.cosSunRadius * m.cosSunRadius)) > n * w) return black;
  KUtils::KeloSequenceData* data = context.getSequenceData();
  SunSampler sunSampler(context, side, *data->qmcSampler);
  sunSampler.origin = params.shadowBias != 0.0f ? context.hit.point + n * params.shadowBias : context.hit.point;
  sunSampler.normal = n;
  sunSampler.color = m.sunIllumination * 2.0f;
  sunSampler.cosRadius = m.cosSunRadius;
  sunSampler.axisU = m.axisU;
  sunSampler.axisV = m.axisV;
  sunSampler.axisW = w;
  sunSampler.shadows = shadows;
  // GI rays leave the specular part to the caustics as the render's switches say.
  if ((context.rayFlags & KUtils::rayFlagGI) && (!data->params.gi_reflectCaustics || data->params.caustics_on))
    sunSampler.flags = 1;
  const bool pointSun = m.cosSunRadius >= pointSunCos;
  // The density is 2π over the cone's solid angle, the measure skyColor uses for k. A point or
  // invisible sun has practically no disc for BSDF rays to find, so the huge value stands for
  // light sampling alone.
  sunSampler.lightPdf = pointSun || params.invisible ? 1e18f : 1.0f / (1.0f - m.cosSunRadius);

  CoreColor illumination = m.sunIllumination;
  const CoreColor carried = side.getLightingColor(illumination);
  // Through the core's type: quilmar keeps the ray context's own operations to itself.
  KUtils::KeloContext& core = context;
  auto* spawned = static_cast<RayContext*>(core.newSpawnContext(2, carried, KUtils::rayFlagShadow, w));
  spawned->tracedAlpha = black;
  spawned->tracedColor = black;
  if (lightBinder) lightBinder->bind(*spawned);
  // The parameter counts per side: 8 gives 64 samples. A point sun needs no spread, as its cone
  // holds practically one direction.
  int count = pointSun ? 0 : params.shadowSubdivs * params.shadowSubdivs;
  if (!(context.rayFlags & rayFlagCacheLight) && context.passKind == 3) count = 0;
  CoreColor result = black;
  data->qmcSampler->runSamples(result, &sunSampler, context, spawned, count, sunPattern);
  spawned->releaseContext();
  return result;
}

CoreColor SunLightDesc::Sampler::sampleDirectLight(CoreColor& out, KUtils::KeloContext& kelo, KUtils::BSDFSampler* bsdf, void*) {
  out = black;
  KUtils::BRDFSampler* side = sampledSide(bsdf);
  if (!desc.enabled || !side) return out;
  RayContext& context = static_cast<RayContext&>(kelo);
  out = desc.directLight(context, *side, context.shadow, &desc.binder);
  return out;
}

float SunLightDesc::Sampler::emitPhoton(KUtils::KeloContext& context, float scale) {
  if (!desc.model) return 0.0f;
  const SkyModel& m = *desc.model;
  // getQMCValue takes no index, so which number each variable gets depends on the order of these
  // calls; keep it.
  const float u1 = context.getQMCValue(), u2 = context.getQMCValue();
  // Motion blur asks emitters for a time as well.
  KUtils::KeloSequenceData* data = context.core ? context.getSequenceData() : nullptr;
  const float time = data && data->params.moblur_on ? context.getQMCValue() : 0.0f;
  const Vector d = coneDirection(m.cosSunRadius, m.axisU, m.axisV, m.axisW, u1, u2);
  const float u4 = context.getQMCValue(), u5 = context.getQMCValue();
  // The root spreads points evenly over the disc's area: u4 = 0.25 gives half the radius, which
  // encloses a quarter of the area.
  const float r = desc.params.photonEmitRadius * std::sqrt(u4);
  const float psi = 2.0f * pi * u5;
  const float distance = desc.params.targetDistance;
  // emitterCenter minus axisW times distance is the target. From a point of the disc around it the
  // origin steps back by distance along d, so the photon, flying along -d, crosses the disc there.
  const Vector origin = m.emitterCenter - m.axisW * distance + m.axisU * (r * std::cos(psi)) +
                        m.axisV * (r * std::sin(psi)) + d * distance;
  context.setRay(0.0, 0.0, KUtils::Ray(origin, -d), time, 0.0, 1e18, nullptr, white);
  const float radius = desc.params.photonEmitRadius;
  // sunColor was divided by this same 1 minus cosine, so the factors cancel to sunIllumination
  // times radius² times scale: 2500 times at radius 50 and scale 1. A sun without size has a black
  // sunColor and sends black photons.
  context.photonColor = m.sunColor * ((1.0f - m.cosSunRadius) * radius * radius * scale);
  return context.photonColor.r;
}

BOOL SunLightDesc::Illuminate(ShadeContext& sc, Point3&, Color& color, Point3& dir, float& dot_nl, float& diffuseCoef) {
  // The cast below holds only for this renderer's own contexts.
  if (!enabled || !model || !isRayContext(sc)) return FALSE;
  RayContext& context = static_cast<RayContext&>(sc);
  const Vector w = model->axisW;
  dot_nl = w * context.hit.normal;
  diffuseCoef = 1.0f;
  if (-std::sqrt(std::max(0.0f, 1.0f - model->cosSunRadius * model->cosSunRadius)) > dot_nl) return FALSE;
  dir = sc.VectorFrom(toPoint3(w), REF_WORLD);
  DiffuseBSDF bsdf(context);
  color = hostColorOf(directLight(context, bsdf, sc.shadow, &binder));
  return TRUE;
}
