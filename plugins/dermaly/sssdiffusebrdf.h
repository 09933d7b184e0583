// SssDiffuseBrdf: the plain diffuse surface through which a fast SSS shader lights its layers,
// at the shading point or at the points where scattered light leaves the object.
#pragma once

#include "sobrane/bsdfsampler.h"
#include "sobrane/color.h"

class SssDiffuseBrdf : public KUtils::BRDFSampler, public KUtils::BSDFSampler {
public:
  // Colour and roughness for a hit of context; the light-manager word from the context's sequence.
  void setUp(const KUtils::Color &colour, float roughness, const KUtils::KeloContext &context);

  // Side 0 only.
  KUtils::BRDFSampler *getBRDF(int side) override { return side == 0 ? this : nullptr; }

  KUtils::Color getDiffuseColor(KUtils::Color &weight) override;
  KUtils::Vector getNormal() override { return normal; }
  KUtils::Color getLightingColor(KUtils::Color &weight) override { return getDiffuseColor(weight); }
  // light * colour * cos^(1 - r) * (2 - r) / 2 for the diffuse part (parts bit 1), weighed against
  // the diffuse sampling when the light manager asks; light and unshadowedLight are cleared.
  KUtils::Color eval(KUtils::KeloContext &context, const KUtils::Vector &toward, KUtils::Color &light,
                     KUtils::Color &unshadowedLight, float lightDensity, int parts) override;
  void scaleLight(float) override {}
  void flushLight(int) override {}
  int useIrradianceMap() override { return 1; }
  // The context's result: colour times the indirect light (black without withDiffuse), opaque.
  void shade(KUtils::KeloContext &context, int withDiffuse) override;
  int reserved1(int, int) override { return 0; }
  KUtils::Color getTransparency(const KUtils::KeloContext &) override { return KUtils::Color(0.0f, 0.0f, 0.0f); }
  KUtils::Color filterColor(int, KUtils::Color colour) override { return colour; }
  KUtils::Color getOpacity(const KUtils::KeloContext &, int) override { return KUtils::Color(1.0f, 1.0f, 1.0f); }
  int reserved2(int, int, int) override { return 0; }
  float reserved3(int, int, int, int) override { return 0.0f; }
  void *reserved4() override { return nullptr; }

  // Sets the context's result opaque with that colour.
  static void setOpaque(KUtils::KeloContext &context, const KUtils::Color &colour);
  // Sets the context's result fully transparent and tells its channels so.
  static void setTransparent(KUtils::KeloContext &context);

  KUtils::Color colour{0.0f, 0.0f, 0.0f};
  // Nonzero when light samples are weighed against the diffuse sampling (the power heuristic).
  int lightManagerWord = 0;
  float roughness = 0.0f;
  int reserved = 0;
  KUtils::Vector normal{0.0f, 0.0f, 1.0f};
};
