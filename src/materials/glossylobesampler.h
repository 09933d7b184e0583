// The glossy lobe samplers: for one sample of the core's sampling loop each draws a direction in
// its lobe from the loop's number and the spawned context's next coordinate, rejects directions
// that leave the surface on the wrong side, writes the direction's sample density into the spawned
// context, traces it there and returns the traced colour times its filter. Samplers are plain
// values built for one evaluation; Blinn and Ward read the BRDF's stretched basis by reference.
#pragma once

#include "sobrane/color.h"
#include "sobrane/matrix.h"
#include "sobrane/samplecallback.h"
#include "sobrane/vector.h"

class RayContext;

// The shared part: the sum of the raw traced colours and the filter of the returned ones.
class GlossyLobeSampler : public KUtils::SampleCallback {
public:
  KUtils::Color total{0.0f, 0.0f, 0.0f};
  KUtils::Color filter{1.0f, 1.0f, 1.0f};

  // total ×= factor; 0 clears it.
  void scaleResult(float factor) override;
  // The parent's ray-direction derivatives reflected into spawned about the half vector of the
  // parent's direction and unit d.
  static void reflectDerivatives(const RayContext& parent, RayContext& spawned, const KUtils::Vector& d);

protected:
  ~GlossyLobeSampler() = default;
  // The end of an accepted reflection sample along unit d: reflectDerivatives, the trace, total += the traced colour, which
  // comes back times the filter.
  KUtils::Color finishReflection(RayContext& parent, RayContext& spawned, const KUtils::Vector& d);
  // The sample's second coordinate: the core sampler's dimension 1 of spawned.
  static float secondCoordinate(const RayContext& spawned);
};

// A cosine-power lobe around a reflection direction.
class PhongLobeSampler final : public GlossyLobeSampler {
public:
  float exponent = 0.0f;
  KUtils::Vector tangentU{0.0f, 0.0f, 0.0f}, tangentV{0.0f, 0.0f, 0.0f};  // stretched
  KUtils::Vector axis{0.0f, 0.0f, 1.0f};
  KUtils::Vector normal{0.0f, 0.0f, 1.0f};
  KUtils::Vector geomNormal{0.0f, 0.0f, 1.0f};
  float side = 0.0f;  // -sign(axis · geomNormal)

  // Resets total and takes the lobe: its tangents are the axis's tangent frame times stretch.
  void init(const KUtils::Vector& axis, float exponent, const KUtils::Matrix& stretch, const KUtils::Color& filter,
            const KUtils::Vector& geomNormal, const KUtils::Vector& normal);
  // Density (n + 1)·cosⁿθ, written before the side test.
  KUtils::Color sample(KUtils::KeloContext& parent, KUtils::KeloContext& spawned, float u, int& valid) override;
};

// A cosine-power lobe of half vectors around the normal, mirrored about the parent's direction.
class BlinnLobeSampler final : public GlossyLobeSampler {
public:
  float exponent = 0.0f;
  const KUtils::Vector* basis = nullptr;  // a', b', N: the BRDF's stretched basis
  float side = 0.0f;                      // sign(D · geomNormal)
  KUtils::Vector geomNormal{0.0f, 0.0f, 1.0f};
  KUtils::Vector normal{0.0f, 0.0f, 1.0f};

  // Density (n + 1)·cosⁿθ·0.5 / |2 H·D|, written before the side test.
  KUtils::Color sample(KUtils::KeloContext& parent, KUtils::KeloContext& spawned, float u, int& valid) override;
};

// A Ward lobe of half vectors of roughness α.
class WardLobeSampler final : public GlossyLobeSampler {
public:
  float roughness = 1.0f;
  const KUtils::Vector* basis = nullptr;  // a', b', N: the BRDF's stretched basis
  KUtils::Vector normal{0.0f, 0.0f, 1.0f};
  KUtils::Vector geomNormal{0.0f, 0.0f, 1.0f};
  float side = 0.0f;  // sign(D · geomNormal)

  // Density (1 - u) / (2α·√(S·O)), or 1e18 when S·O < 1e-6; written only for accepted samples.
  KUtils::Color sample(KUtils::KeloContext& parent, KUtils::KeloContext& spawned, float u, int& valid) override;
};

// A cosine-power lobe around a refraction direction.
class RefractionLobeSampler final : public GlossyLobeSampler {
public:
  float exponent = 0.0f;
  float useLobeDensity = 1.0f;  // 0: the spawned ray keeps the parent's density
  KUtils::Vector normalFrame[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  KUtils::Vector tangentU{1.0f, 0.0f, 0.0f}, tangentV{0.0f, 1.0f, 0.0f}, axis{0.0f, 0.0f, 1.0f};
  KUtils::Vector geomNormal{0.0f, 0.0f, 1.0f};  // refracted directions lie on its negative side

  // Directions exactly in the geometric plane are accepted; the spawned ray has no direction
  // derivatives.
  KUtils::Color sample(KUtils::KeloContext& parent, KUtils::KeloContext& spawned, float u, int& valid) override;
};
