/*
 * Answers the lights' shadow queries by tracing rays from the shaded point to the light and
 * measuring what gets through. Update copies the parameters and the light's matrix for the current
 * time, and the queries read only that copy, so it has to run before the first Sample. Sample then
 * picks one ray for hard shadows or a sampler object that the core calls once per sample point for
 * area shadows. Both ways end alike: either a grey factor is returned, or the light's colour is
 * filtered and 1 is returned.
 */
#include "lights/keloshadowgenerator.h"

#include "driver/hostvalues.h"
#include "driver/raycontext.h"
#include "foundation/sincos.h"
#include "geometry/surfacedatainterface.h"
#include "host/paramblock.h"
#include "lights/keloshadow.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/samplecallback.h"

#include <algorithm>
#include <cmath>

using KUtils::Vector;
using CoreColor = KUtils::Color;

namespace {

constexpr unsigned hardShadowFlags = 0x4008;
constexpr unsigned areaShadowFlags = KUtils::rayFlagShadow;
constexpr int boxPatternId = 704306;
constexpr int spherePatternId = 1760854;
// The pass in which area sampling leaves the sample count to the core.
constexpr int corePassKind = 3;
constexpr float twoPi = 6.2831855f;

// What a shadow ray lets through: 1 - the opacity accumulated along it, per channel, at least 0.
CoreColor transmission(const RayContext& ray) {
  const CoreColor& o = ray.tracedAlpha;
  return CoreColor(std::max(0.0f, 1.0f - o.r), std::max(0.0f, 1.0f - o.g), std::max(0.0f, 1.0f - o.b));
}

// Differentials of a shadow ray of length |D| from a point with these position differentials;
// none for a ray of no length.
void setDirectionDifferentials(RayContext& ray, const RayContext& from, float length) {
  const float k = length > 0.0f ? -1.0f / length : 0.0f;
  ray.derivatives.dDdx = from.dPdx * k;
  ray.derivatives.dDdy = from.dPdy * k;
}

// One shadow ray from P to a point on the light's box or sphere; the sums make the average.
class ShadowSampler : public KUtils::SampleCallback {
public:
  ShadowSampler(const Vector& p, const KeloShadowGenerator& generator, const Vector& centre, KUtils::QMCSampler& qmc)
      : p(p), generator(generator), centre(centre), qmc(qmc) {}

  // The sums are kept here, outside the core's own result, so the core's scaling must reach them
  // too. areaQuery reads them without dividing, and with 64 samples they become an average only
  // through a factor of 1/64.
  void scaleResult(float factor) override {
    r *= factor;
    g *= factor;
    b *= factor;
  }

  Vector p;
  float r = 0.0f, g = 0.0f, b = 0.0f;
  const KeloShadowGenerator& generator;
  Vector centre;
  // Looked up once per query rather than per sample.
  KUtils::QMCSampler& qmc;

protected:
  // A sample point behind the surface is blocked.
  CoreColor traceTo(RayContext& parent, RayContext& spawned, const Vector& q) {
    const Vector d = q - p;
    // Written as a negated comparison so that a point exactly in the surface plane, or a NaN, is
    // blocked as well. Nothing is added to the sums, but the sample still counts as black.
    if (!(d * parent.hit.normal > 0.0f)) return CoreColor(0.0f, 0.0f, 0.0f);
    setDirectionDifferentials(spawned, parent, d.length());
    // The direction is not normalised, so the range 0 to 1 ends exactly at the sample point and
    // objects beyond it cast no shadow.
    spawned.traceRay(KUtils::Ray(p, d), 0.0, 1.0, parent.hitId);
    const CoreColor t = transmission(spawned);
    r += t.r;
    g += t.g;
    b += t.b;
    return t;
  }

  // The first coordinate arrives as x from the core; this draws the one with index 1 for the same
  // sample.
  float secondCoordinate(const RayContext& spawned) const { return qmc.getValue(spawned, 1); }

  // Protected and not virtual: samplers live on the stack and are not deleted through this base.
  ~ShadowSampler() = default;
};

class BoxShadowSampler final : public ShadowSampler {
public:
  using ShadowSampler::ShadowSampler;

  // boxFaces, built in Update from the three sizes, maps the two coordinates to a point on the box
  // around centre.
  CoreColor sample(KUtils::KeloContext& parent, KUtils::KeloContext& spawned, float x, int&) override {
    RayContext& ray = static_cast<RayContext&>(spawned);
    return traceTo(static_cast<RayContext&>(parent), ray,
                   generator.boxFaces.point(x, secondCoordinate(ray), centre));
  }
};

class SphereShadowSampler final : public ShadowSampler {
public:
  using ShadowSampler::ShadowSampler;

  // A uniform point on the whole sphere of radius usize.
  CoreColor sample(KUtils::KeloContext& parent, KUtils::KeloContext& spawned, float x, int&) override {
    RayContext& ray = static_cast<RayContext&>(spawned);
    const float radius = generator.usize;
    // Equal steps in height cover equal areas of a sphere, so z is spread evenly over -1 to 1. For
    // x = 0.75, z is 0.5 and the circle at that height has radius 0.866; the max guards the root
    // against rounding below 0.
    const float z = 2.0f * x - 1.0f;
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    float sinPhi, cosPhi;
    sinCos(twoPi * secondCoordinate(ray), sinPhi, cosPhi);
    const Vector q = centre + Vector(r * cosPhi, r * sinPhi, z) * radius;
    return traceTo(static_cast<RayContext&>(parent), ray, q);
  }
};

}  // namespace

KeloShadowGenerator::KeloShadowGenerator(KeloShadow* shadow, LightObject* light, ObjLightDesc* desc, ULONG flags)
    : shadow(shadow), light(light), lightDesc(desc), parallel(flags & SHAD_PARALLEL ? 1 : 0) {}

// Takes a snapshot of all settings at time t, so later edits show only after another Update. The
// box faces are built last because they need the sizes just read.
int KeloShadowGenerator::Update(TimeValue t, const RendContext&, RenderGlobalContext*, Matrix3& newLightToWorld,
                                float, float, float) {
  lightToWorld = newLightToWorld;
  worldToLight = Inverse(newLightToWorld);
  IParamBlock2* block = shadow->pblock;
  areaShadow = block->GetInt(shadow_areaShadow, t);
  areaShadowType = block->GetInt(shadow_areaShadowType, t);
  usize = block->GetFloat(shadow_usize, t);
  vsize = block->GetFloat(shadow_vsize, t);
  wsize = block->GetFloat(shadow_wsize, t);
  subdivs = block->GetInt(shadow_subdivs, t);
  bias = block->GetFloat(shadow_bias, t);
  transparentShadows = block->GetInt(shadow_transparentShadows, t);
  smoothShadows = block->GetInt(shadow_smoothShadows, t);
  boxFaces.build(usize, vsize, wsize);
  return 1;
}

// Uses the matrix stored by Update, so it must be called after it.
int KeloShadowGenerator::UpdateViewDepParams(const Matrix3& worldToCam) {
  cameraToLight = Inverse(lightToWorld * worldToCam);
  return 1;
}

void KeloShadowGenerator::FreeBuffer() {}

void KeloShadowGenerator::DeleteThis() { delete this; }

float KeloShadowGenerator::Sample(ShadeContext&, float, float, float, float, float) { return 0.0f; }

float KeloShadowGenerator::Sample(ShadeContext& sc, Point3&, Color& color) {
  // The early exits return 1, which means unshadowed, and leave the colour alone. The class check
  // has to precede the cast to RayContext, and the mode check keeps a shadow ray's own shading
  // from starting further shadow rays.
  if (!sc.globContext) return 1.0f;
  if (sc.ClassID() != RayContextClassId || sc.mode == SCMODE_SHADOW) return 1.0f;
  RayContext& context = static_cast<RayContext&>(sc);
  if (!areaShadow) return hardQuery(context, color);
  switch (areaShadowType) {
  case areaShadowBox: return areaQuery<BoxShadowSampler>(context, color, boxPatternId);
  case areaShadowSphere: return areaQuery<SphereShadowSampler>(context, color, spherePatternId);
  default: return 1.0f;
  }
}

BOOL KeloShadowGenerator::QuickSample(int, int, float) { return 1; }

float KeloShadowGenerator::FiltSample(int, int, float, int) { return 1.0f; }

float KeloShadowGenerator::LineSample(int, int, float, int, int, float) { return 1.0f; }

// With smooth shadows the point comes from the surface data, if the object offers that interface;
// otherwise the plain hit point is kept. The bias is added last and so applies to both; a negative
// one moves the point against the normal.
Vector KeloShadowGenerator::shadingPoint(RayContext& context) const {
  Vector p = context.hit.point;
  if (smoothShadows && context.hit.surfaceData) {
    OwnedInterface* found = context.hit.surfaceData->findInterface(KUtils::SurfaceDataInterface::id);
    if (found) p = static_cast<KUtils::SurfaceDataInterface*>(found)->getWorldPoint(context);
  }
  if (bias != 0.0f) p += context.hit.normal * bias;
  return p;
}

Vector KeloShadowGenerator::lightPosition() const { return toVector(lightToWorld.GetTrans()); }

// Row 2 of the matrix is the light's z axis. A zero axis is returned as it is rather than divided
// by 0.
Vector KeloShadowGenerator::lightAxis() const {
  // A scaled light keeps its direction; the projections below need a unit axis.
  const Vector z = toVector(lightToWorld.GetRow(2));
  const float length = z.length();
  return length > 0.0f ? z / length : z;
}

float KeloShadowGenerator::hardQuery(RayContext& context, Color& color) const {
  const Vector p = shadingPoint(context);
  const Vector l = lightPosition();
  Vector d = l - p;
  if (parallel) {
    const Vector z = lightAxis();
    // Keeps only the part of d along the axis, so the ray runs parallel to it and ends level with
    // the light. With the light at (0, 0, 10), its axis along z and the point at (3, 4, 0), d goes
    // from (-3, -4, 10) to (0, 0, 10).
    d = z * (d * z);
  }
  RayContext* ray = context.newSpawnContext(0, coreColorOf(color), hardShadowFlags, d);
  ray->setCurrentLight(lightDesc);
  if (parallel) {
    // A direct light's direction is the same for neighbouring points, so it has no differentials.
    ray->derivatives.dDdx = ray->derivatives.dDdy = Vector(0.0f, 0.0f, 0.0f);
  } else {
    setDirectionDifferentials(*ray, context, d.length());
  }
  // The light is behind the surface, so no ray is needed. The spawned context must be released on
  // this path too.
  if (context.hit.normal * d < 0.0f) {
    ray->releaseContext();
    return 0.0f;
  }
  ray->traceRay(KUtils::Ray(p, d), 0.0, 1.0, context.hitId);
  // Must be read before the release, as the opacity lives in the spawned context.
  const CoreColor t = transmission(*ray);
  ray->releaseContext();
  // Without transparent shadows the channels are averaged: (0.9, 0.6, 0.3) returns 0.6 and leaves
  // the colour alone. Otherwise the filter goes into the colour and the return value is 1, so the
  // shadow is not applied twice.
  if (!transparentShadows) return (t.r + t.g + t.b) / 3.0f;
  color = Color(color.r * t.r, color.g * t.g, color.b * t.b);
  return 1.0f;
}

// The sampler type decides the shape; everything else is shared by box and sphere. The samples go
// in many directions, so the context is spawned with the normal instead of one ray direction.
template <class Sampler>
float KeloShadowGenerator::areaQuery(RayContext& context, Color& color, int patternId) const {
  const Vector n = context.hit.normal;
  RayContext* ray = context.newSpawnContext(2, coreColorOf(color), areaShadowFlags, n);
  ray->setCurrentLight(lightDesc);
  const int count = context.passKind == corePassKind ? 0 : subdivs * subdivs;
  const Vector p = shadingPoint(context);
  const Vector l = lightPosition();
  Vector centre = l;
  if (parallel) {
    const Vector z = lightAxis();
    // For a direct light the shape is moved sideways to stand over the shaded point, level with
    // the light: with the light at (0, 0, 10), its axis along z and the point at (3, 4, 0), the
    // centre is (3, 4, 10). Every point thus sees it from the same direction.
    centre = p + z * ((l - p) * z);
  }
  KUtils::QMCSampler& qmc = *context.getSequenceData()->qmcSampler;
  Sampler sampler(p, *this, centre, qmc);
  CoreColor average;
  qmc.runSamples(average, &sampler, context, ray, count, patternId);
  ray->releaseContext();
  // The result is taken from the sampler's scaled sums, which outlive the released context because
  // the sampler is a local object.
  if (!transparentShadows) return (sampler.r + sampler.g + sampler.b) / 3.0f;
  color = Color(color.r * sampler.r, color.g * sampler.g, color.b * sampler.b);
  return 1.0f;
}
