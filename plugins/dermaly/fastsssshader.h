// FastSssShader: a fast SSS material's surface at one shading point, at once its diffuse BRDF and
// the BSDF that the core shades. Taken from and returned to the material's per-thread free lists.
#pragma once

#include "sssdiffusebrdf.h"

class KeloFastSSS;

class FastSssShader final : public SssDiffuseBrdf {
public:
  // Layer colours, diffuse colour, roughness and the maps-off flag for the context's hit; every
  // field but the free-list link is overwritten.
  void setUp(KeloFastSSS &mtl, KUtils::KeloContext &context);

  // Every side but 1.
  KUtils::BRDFSampler *getBRDF(int side) override { return side == 1 ? nullptr : this; }
  // The diffuse evaluation where the maps are off; elsewhere the layers carry the direct light,
  // so black, with nothing cleared.
  KUtils::Color eval(KUtils::KeloContext &context, const KUtils::Vector &toward, KUtils::Color &light,
                     KUtils::Color &unshadowedLight, float lightDensity, int parts) override;
  // The scattered light of the algorithm chosen, into the context's result and render channels;
  // opaque black for shadow rays and rays of no weight.
  void shade(KUtils::KeloContext &context, int withDiffuse) override;

  KeloFastSSS *material = nullptr;
  KUtils::Color shallow{0.0f, 0.0f, 0.0f};
  KUtils::Color deep{0.0f, 0.0f, 0.0f};
  KUtils::Color back{0.0f, 0.0f, 0.0f};
  // 1 where the irradiance maps must not be used: GI, photon and the core's sampling rays, rays
  // off the camera path, and material-editor renders.
  int mapsOff = 0;
  FastSssShader *nextFree = nullptr;

private:
  // "Fast": the layers blurred through the material's irradiance maps, or traced where none serve.
  KUtils::Color shadeFast(KUtils::KeloContext &context, int withDiffuse);
  // "Naive": rays from below the surface back to it, lit where they leave.
  KUtils::Color shadeTraced(KUtils::KeloContext &context);
};
