/*
 * Computes the light samples of the material in three ways: diffuse light at the hit itself, light
 * entering through the far side of the object, and light entering at a random point nearby. Each
 * one sets up an SssDiffuseBrdf, gathers direct light with evalLight, and adds the indirect part
 * left in the context's result. The first two can also store their colour in an irradiance record,
 * while the scatter sampler adds its samples to a running sum.
 */
#include "ssssampling.h"

#include "driver/raycontext.h"
#include "foundation/packedcolor.h"
#include "host/mtl.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/qmcsampler.h"
#include "ssslayers.h"

#include <cmath>

using CoreColor = KUtils::Color;
using KUtils::Vector;

namespace {

constexpr CoreColor black(0.0f, 0.0f, 0.0f);

// Marks the context as evaluating a subsurface sample for as long as it lives.
class SampleScope {
public:
  explicit SampleScope(KUtils::KeloContext &context)
      : context_(static_cast<RayContext &>(context)), flags_(context.rayFlags) {
    context_.rayFlags |= subsurfaceSampleFlags;
    context_.irradianceSample++;
  }
  // Puts back the saved flags instead of clearing bits, so a flag that was already set outside the
  // scope survives.
  ~SampleScope() {
    context_.rayFlags = flags_;
    context_.irradianceSample--;
  }
  // A copy would lower the sample counter a second time when destroyed.
  SampleScope(const SampleScope &) = delete;
  SampleScope &operator=(const SampleScope &) = delete;

private:
  RayContext &context_;
  unsigned flags_;
};

void store(KUtils::IrradianceSample *record, const CoreColor &c) {
  if (record != nullptr)
    record->color = packColor(c);
}

}  // namespace

void SssDiffuseEvaluator::computeSample(CoreColor *out, KUtils::KeloContext &context, void *,
                                        KUtils::IrradianceSample *record) {
  SssDiffuseBrdf brdf;
  brdf.setUp(colour_, roughness_, context);
  SampleScope scope(context);
  CoreColor light = context.evalLight(brdf);
  if (withDiffuse_)
    SssDiffuseBrdf::setOpaque(context, colour_ * context.evalDiffuse());
  else
    SssDiffuseBrdf::setOpaque(context, black);
  // The direct light was held in a local, because setOpaque overwrites the context's result with
  // the indirect part.
  light += context.resultColor;
  *out = light;
  store(record, light);
}

void SssBackEvaluator::computeSample(CoreColor *out, KUtils::KeloContext &context, void *,
                                     KUtils::IrradianceSample *record) {
  CoreColor result = black;
  auto *exit = static_cast<RayContext *>(context.newSameContext(0));
  // The same ray continues from the current hit, and skipping that hit's surface keeps the search
  // from finding it again.
  exit->rayMin = context.hit.distance;
  exit->skipId = context.hitId;
  exit->skipOwner = context.hitOwner;
  exit->irradianceSample++;
  exit->rayFlags |= subsurfaceSampleFlags;
  KUtils::IntersectionData hit;
  if (context.core->findIntersection(*exit, &hit)) {
    // The ray direction need not have unit length, so its length scales the parameter difference
    // into a distance.
    const float depth = exit->ray.dir.length() * static_cast<float>(hit.distance - context.hit.distance);
    // A limit of 0 fails here, which also protects the division below.
    if (depth < depthLimit_) {
      exit->setRayResult(1, &hit, 0);
      if (exit->KeloContext::backFace) {
        SssDiffuseBrdf brdf;
        brdf.setUp(colour_, roughness_, *exit);
        const CoreColor light = exit->evalLight(brdf);
        SssDiffuseBrdf::setTransparent(*exit);
        brdf.traceBSDFForward(*exit, withDiffuse_);
        // Fades linearly with thickness: depth 1 under a limit of 4 keeps 0.75.
        result = (light + exit->resultColor) * (1.0f - depth / depthLimit_);
      }
    }
  }
  // Runs whether or not a far side was found; exit must not be used after it.
  exit->releaseContext();
  *out = result;
  store(record, result);
}

SssScatterSampler::SssScatterSampler(const FastSssParams &params, const Vector &point, const Vector &normal,
                                     float probeDepth, int hitId, KUtils::GeometryGenerator *hitOwner)
    : params_(params), probeDepth_(probeDepth), u_(tangent(normal)), v_(KUtils::normalize(normal ^ u_)), w_(normal),
      centre_(point - normal * probeDepth), normal_(normal), point_(point), hitId_(hitId), hitOwner_(hitOwner) {}

Vector SssScatterSampler::tangent(const Vector &normal) {
  Vector side = normal ^ Vector(0.643782f, 0.98432f, 0.324632f);
  // A normal nearly parallel to the first fixed vector gives a cross product too short to
  // normalize, so a second one is used.
  if (side.lengthSqr() < 1e-12f)
    side = normal ^ Vector(0.432902f, 0.43223f, 0.908953f);
  return KUtils::normalize(side);
}

CoreColor SssScatterSampler::sample(KUtils::KeloContext &parent, KUtils::KeloContext &probe, float x, int &) {
  const float angle = 2.0f * 3.14159265f * parent.getSequenceData()->qmcSampler->getValue(probe, 1);
  const SssLayers layers = SssLayers::at(params_, parent, false);
  const float shallowMean = mean(layers.shallow), deepMean = mean(layers.deep);
  // Written as a negated test so that a NaN mean also returns black.
  if (!(shallowMean + deepMean > 0.0f))
    return black;
  // One random number x both picks the layer, in proportion to its mean, and places the radius.
  // Shallow 0.6 and deep 0.2 give t = 0.25. Then x = 0.4375 takes shallow at sqrt(0.25) = half its
  // radius with weight 1.33, and x = 0.0625 takes deep halfway between the two radii with weight
  // 4.
  const float t = deepMean / (shallowMean + deepMean);
  float weight, radius;
  CoreColor layer;
  if (x >= t) {
    layer = layers.shallow;
    weight = 1.0f / (1.0f - t);
    radius = params_.shallowRadius * std::sqrt((x - t) / (1.0f - t));
  } else {
    layer = layers.deep;
    weight = 1.0f / t;
    radius = params_.shallowRadius + std::sqrt(x / t) * (params_.deepRadius - params_.shallowRadius);
  }
  const float deepRadius = params_.deepRadius;
  // Keeps the deep radius fixed and moves smaller ones: deep radius 4, radius 1 and bias 2 give 4
  // * (1/4)^2 = 0.25.
  const float biased = deepRadius > 0.0f ? deepRadius * std::pow(radius / deepRadius, params_.biasFactor) : 0.0f;
  const Vector offset = u_ * (biased * std::cos(angle)) + v_ * (biased * std::sin(angle));

  RayContext &exit = static_cast<RayContext &>(probe);
  // The ray starts probeDepth under the point and crosses the tangent plane exactly at the offset,
  // heading outward.
  exit.ray = KUtils::Ray(centre_, KUtils::normalize(offset + w_ * probeDepth_));
  exit.rayMin = 0.0;
  exit.rayMax = 2.0 * deepRadius;
  exit.skipId = hitId_;
  exit.skipOwner = hitOwner_;
  KUtils::IntersectionData hit;
  if (!exit.core->findIntersection(exit, &hit))
    return black;
  Vector q = hit.point - point_;
  q -= normal_ * (q * normal_);
  // The distance is measured in the tangent plane, and a surface met from its outer side is
  // rejected, as the probe should leave from within.
  if (q.length() > 2.0f * deepRadius || hit.normal * exit.ray.dir < 0.0f)
    return black;

  // Turned against the normal so that the hit is set up as if seen straight on from outside.
  exit.ray.dir = -1.0f * hit.normal;
  exit.setRayResult(1, &hit, 0);
  if (params_.bumpMap != nullptr) {
    try {
      const Point3 p = exit.VectorTo(params_.bumpMap->EvalNormalPerturb(exit), REF_WORLD);
      const Vector bumped = exit.hit.normal + Vector(p.x, p.y, p.z) * params_.bumpMultiplier;
      if (bumped.lengthSqr() > 0.0f)
        exit.hit.normal = KUtils::normalize(bumped);
    } catch (...) {
    }
  }
  exitBrdf_.setUp(layer, params_.diffuseRoughness, parent);
  // Has to follow setUp, which took the parent's normal; the exit point is lit with its own,
  // perhaps bumped, normal.
  exitBrdf_.normal = exit.hit.normal;
  const CoreColor light = exit.evalLight(exitBrdf_);
  exitBrdf_.shade(exit, 1);
  const CoreColor result = light * weight + exit.resultColor;
  // Samples that returned black earlier never get here and leave the sum unchanged.
  accumulated += result;
  return result;
}
