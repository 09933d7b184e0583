// A white Lambert surface that counts the light samples it is handed and can keep their
// directions: what the area light's tests and benchmark watch its sampling through.
#pragma once

#include "driver/diffusebsdf.h"
#include "sobrane/bsdfsampler.h"

#include <vector>

class ObservingBSDF final : public KUtils::BSDFSampler, public KUtils::BRDFSampler {
public:
  explicit ObservingBSDF(KUtils::KeloContext& context) : inner(context) {}

  int evaluations = 0;
  int lastParts = -1;
  // Each sample's direction is appended here when set.
  std::vector<KUtils::Vector>* directions = nullptr;

  KUtils::BRDFSampler* getBRDF(int side) override { return side ? nullptr : this; }
  KUtils::Color getDiffuseColor(KUtils::Color& w) override { return inner.getDiffuseColor(w); }
  KUtils::Vector getNormal() override { return inner.getNormal(); }
  KUtils::Color getLightingColor(KUtils::Color& w) override { return inner.getLightingColor(w); }
  KUtils::Color eval(KUtils::KeloContext& c, const KUtils::Vector& d, KUtils::Color& l, KUtils::Color& u, float v,
                     int parts) override {
    evaluations++;
    lastParts = parts;
    if (directions) directions->push_back(d);
    return inner.eval(c, d, l, u, v, parts);
  }
  void scaleLight(float) override {}
  void flushLight(int) override {}
  int useIrradianceMap() override { return 0; }
  void shade(KUtils::KeloContext&, int) override {}
  int reserved1(int, int) override { return 0; }
  KUtils::Color getTransparency(const KUtils::KeloContext&) override { return KUtils::Color(0.0f, 0.0f, 0.0f); }
  KUtils::Color filterColor(int, KUtils::Color c) override { return c; }
  KUtils::Color getOpacity(const KUtils::KeloContext&, int) override { return KUtils::Color(1.0f, 1.0f, 1.0f); }
  int reserved2(int, int, int) override { return 0; }
  float reserved3(int, int, int, int) override { return 0.0f; }
  void* reserved4() override { return nullptr; }

private:
  DiffuseBSDF inner;
};
