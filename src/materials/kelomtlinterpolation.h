// The holders of a main material's two interpolation maps (glossy reflection and refraction): the
// core renderer creates, builds and deletes each registered map through its holder, which gives the
// map the settings of its block.
#pragma once

#include "host/paramblock.h"
#include "sobrane/irradiancemap.h"
#include "sobrane/irradiancemapowner.h"

class KeloMtl;

class InterpolationMapHolder final : public KUtils::IrradianceMapOwner {
public:
  // The block's parameters in the record's order: colour and normal thresholds, interpolation
  // samples, minimum and maximum rates.
  struct Params {
    BlockID block;
    ParamID colorThreshold, normalThreshold, interpSamples, minRate, maxRate;
  };

  InterpolationMapHolder(KeloMtl &mtl, const Params &params) : mtl_(mtl), params_(params) {}

  KUtils::IrradianceMap *newMap() override;
  void deleteMap(KUtils::IrradianceMap *map) override;
  void reserved1() override {}
  void reserved2() override {}
  int buildMap(KUtils::IrradianceMapBuildRecord &record) override;

  // The settings record of the block at time 0 with the render's two settings.
  KUtils::IrradianceMapParams settings() const;
  // Registers with the render driver's core renderer; the answer becomes the index.
  void registerMap();
  // The registered map of the running render; none while unregistered.
  KUtils::IrradianceMap *map(KUtils::KeloContext &context) const;

  // -1 while unregistered.
  int index = -1;

private:
  KeloMtl &mtl_;
  Params params_;
};
