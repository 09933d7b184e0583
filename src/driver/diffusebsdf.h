// A Lambert surface of a given reflectance at a context's hit: what the irradiance caches take
// light samples through, and what lights that sample themselves shade host materials with.
#pragma once

#include "foundation/quilmarexport.h"
#include "sobrane/bsdfsampler.h"
#include "sobrane/color.h"

class QUILMAR_EXPORT DiffuseBSDF final : public KUtils::BSDFSampler, public KUtils::BRDFSampler {
public:
  // The surface at context's hit, with its shading normal.
  explicit DiffuseBSDF(KUtils::KeloContext& context,
                       const KUtils::Color& reflectance = KUtils::Color(1.0f, 1.0f, 1.0f));

  KUtils::BRDFSampler* getBRDF(int side) override { return side ? nullptr : this; }

  // The reflectance times weight; weight is cleared.
  KUtils::Color getDiffuseColor(KUtils::Color& weight) override;
  KUtils::Vector getNormal() override;
  KUtils::Color getLightingColor(KUtils::Color& weight) override;
  // For the diffuse part, max(0, toward . N) times the light and the reflectance; the cosine is
  // weighed against the light's density v by v² / (v² + 4 cos²) when the GI manager scales
  // light samples at sampled (its rays reach the lights too). The light arguments are cleared.
  KUtils::Color eval(KUtils::KeloContext& sampled, const KUtils::Vector& toward, KUtils::Color& light,
                     KUtils::Color& unshadowedLight, float lightDensity, int parts) override;
  void scaleLight(float) override {}
  void flushLight(int) override {}
  int useIrradianceMap() override { return 0; }
  // The reflectance times the indirect light with withDiffuse, else black; opaque.
  void shade(KUtils::KeloContext& shaded, int withDiffuse) override;
  int reserved1(int, int) override { return 0; }
  KUtils::Color getTransparency(const KUtils::KeloContext&) override { return KUtils::Color(0.0f, 0.0f, 0.0f); }
  KUtils::Color filterColor(int, KUtils::Color colour) override { return colour; }
  KUtils::Color getOpacity(const KUtils::KeloContext&, int) override { return KUtils::Color(1.0f, 1.0f, 1.0f); }
  int reserved2(int, int, int) override { return 0; }
  float reserved3(int, int, int, int) override { return 0.0f; }
  void* reserved4() override { return nullptr; }

private:
  KUtils::KeloContext& context;
  KUtils::Color reflectance;
};
