// The owner of one of a fast SSS material's two irradiance maps: the core renderer makes, builds
// and deletes the map through it while it renders.
#pragma once

#include "sobrane/irradiancemap.h"
#include "sobrane/irradiancemapowner.h"

class KeloFastSSS;

class FastSssMapOwner final : public KUtils::IrradianceMapOwner {
public:
  explicit FastSssMapOwner(KeloFastSSS &mtl) : mtl_(mtl) {}

  // A map from the core's factory with settings(), cleared, for threadCount threads; null when
  // the factory makes none.
  KUtils::IrradianceMap *newMap() override;
  void deleteMap(KUtils::IrradianceMap *map) override;
  void reserved1() override {}
  void reserved2() override {}
  // Builds the whole lookup of record.map; 0 without a map.
  int buildMap(KUtils::IrradianceMapBuildRecord &record) override;

  // The map's settings from the material's block at time 0.
  KUtils::IrradianceMapParams settings() const;

  // The core renderer's index of the map; -1 while unregistered.
  int mapId = -1;
  int threadCount = 0;

private:
  KeloFastSSS &mtl_;
};
