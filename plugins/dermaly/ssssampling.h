// The per-sample objects of fast SSS shading: the two irradiance-map evaluators, which compute the
// light of a layer at a point for a map that lacks it, and the scatter sampler of the "Naive"
// algorithm, which the core's sampler runs once per traced sample.
#pragma once

#include "fastsssparams.h"
#include "sobrane/color.h"
#include "sobrane/irradiancemap.h"
#include "sobrane/samplecallback.h"
#include "sobrane/vector.h"
#include "sssdiffusebrdf.h"

namespace KUtils {
class GeometryGenerator;
}

// Ray flags of the contexts on which samples are evaluated.
constexpr unsigned subsurfaceSampleFlags = 0x200900;

// The direct and indirect light that a diffuse surface of the layer's colour receives at the hit.
class SssDiffuseEvaluator final : public KUtils::IrradianceSampleCallback {
public:
  SssDiffuseEvaluator(int withDiffuse, float radius, const KUtils::Color &colour, float roughness)
      : withDiffuse_(withDiffuse), radius_(radius), colour_(colour), roughness_(roughness) {}

  // The light into out and, when record is given, into its packed colour.
  void computeSample(KUtils::Color *out, KUtils::KeloContext &context, void *, KUtils::IrradianceSample *record) override;
  float reserved() override { return radius_; }

private:
  int withDiffuse_;
  float radius_;
  KUtils::Color colour_;
  float roughness_;
};

// The light that comes through the object from behind: where the context's ray leaves the object
// within the depth limit, the light there, fading linearly to black at the limit.
class SssBackEvaluator final : public KUtils::IrradianceSampleCallback {
public:
  SssBackEvaluator(int withDiffuse, float radius, float depthLimit, const KUtils::Color &colour, float roughness)
      : withDiffuse_(withDiffuse), radius_(radius), depthLimit_(depthLimit), colour_(colour), roughness_(roughness) {}

  void computeSample(KUtils::Color *out, KUtils::KeloContext &context, void *, KUtils::IrradianceSample *record) override;
  float reserved() override { return radius_; }

private:
  int withDiffuse_;
  float radius_;
  float depthLimit_;
  KUtils::Color colour_;
  float roughness_;
};

// One traced sample of the "Naive" algorithm: a ray from the scattering centre below the surface
// up to where it leaves the object near the shading point, lit there with the colour of a layer
// chosen by the sample value.
class SssScatterSampler final : public KUtils::SampleCallback {
public:
  // The frame around normal at point, the centre probeDepth below it, and the surface that the
  // probe ray hit (id 0: none) as the sample rays' origin surface.
  SssScatterSampler(const FastSssParams &params, const KUtils::Vector &point, const KUtils::Vector &normal,
                    float probeDepth, int hitId, KUtils::GeometryGenerator *hitOwner);

  // The frame's first tangent axis for a unit normal.
  static KUtils::Vector tangent(const KUtils::Vector &normal);

  KUtils::Color sample(KUtils::KeloContext &parent, KUtils::KeloContext &probe, float x, int &valid) override;
  void scaleResult(float k) override { accumulated *= k; }

  KUtils::Color accumulated{0.0f, 0.0f, 0.0f};

private:
  const FastSssParams &params_;
  float probeDepth_;
  KUtils::Vector u_, v_, w_;
  KUtils::Vector centre_, normal_, point_;
  int hitId_;
  KUtils::GeometryGenerator *hitOwner_;
  SssDiffuseBrdf exitBrdf_;
};
