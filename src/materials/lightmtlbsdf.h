// LightMtlBSDF: the light material's surface at one hit. It glows with its emission, lets through
// its transparency and reflects nothing; light arriving at it is only filtered by the transparency.
#pragma once

#include "sobrane/bsdfsampler.h"
#include "sobrane/color.h"
#include "sobrane/table.h"

class LightMtlBSDF final : public KUtils::BRDFSampler, public KUtils::BSDFSampler {
public:
  // Render-channel identifier of the self-illumination element.
  static constexpr int selfIlluminationChannel = 104;

  // Side 1 only while the hit is seen from the back, side 0 only while it is seen from the front;
  // any other side: this.
  KUtils::BRDFSampler *getBRDF(int side) override;

  KUtils::Color getDiffuseColor(KUtils::Color &weight) override;
  KUtils::Vector getNormal() override { return normal; }
  KUtils::Color getLightingColor(KUtils::Color &weight) override;
  KUtils::Color eval(KUtils::KeloContext &context, const KUtils::Vector &toward, KUtils::Color &light,
                     KUtils::Color &unshadowedLight, float lightDensity, int parts) override;
  void scaleLight(float) override {}
  void flushLight(int) override {}
  int useIrradianceMap() override { return 1; }
  // The emission (black on the back of a one-sided surface) with the transparency, into the
  // context's result and its render channels.
  void shade(KUtils::KeloContext &context, int withDiffuse) override;
  int reserved1(int, int) override { return 0; }
  KUtils::Color getTransparency(const KUtils::KeloContext &) override { return transparency; }
  KUtils::Color filterColor(int, KUtils::Color colour) override { return colour; }
  KUtils::Color getOpacity(const KUtils::KeloContext &context, int kind) override;
  int reserved2(int, int, int) override { return 0; }
  float reserved3(int, int, int, int) override { return 0.0f; }
  void *reserved4() override { return nullptr; }

  KUtils::Color emission;
  KUtils::Color transparency;
  const KUtils::Table<int, 100> *renderChannels = nullptr;
  int twoSided = 0;
  // Non-zero when the hit is seen from the back.
  int facing = 0;
  KUtils::Vector normal;
  LightMtlBSDF *nextFree = nullptr;
};
