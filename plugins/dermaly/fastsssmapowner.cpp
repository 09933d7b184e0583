/*
 * Gives the core renderer one irradiance map over its whole life: newMap() passes the record from
 * settings() to a map fresh from the factory, buildMap() fills that map, and deleteMap() returns
 * it to the same factory. threadCount must be set before newMap() runs, since the map takes it
 * there.
 */
#include "fastsssmapowner.h"

#include "kelofastsss.h"
#include "sobrane/defaultirradiancemap.h"

KUtils::IrradianceMapParams FastSssMapOwner::settings() const {
  KUtils::IrradianceMapParams record;
  record.colorThreshold = 1.0f;
  record.normalThreshold = 1.0f;
  record.distThreshold = 0.0f;
  record.param3 = 0.8f;
  record.param4 = 0;
  record.interpSamples = mtl_.blockInt(KeloFastSSS::interpolation_samples);
  record.sizeSamples = 1;
  record.param7 = 1;
  record.param8 = 0;
  record.lookupType = 4;
  record.param10 = 1;
  record.param11 = 0;
  record.param12 = 1;
  // Minimum and maximum rate are kept equal, so the prepass runs at a single resolution.
  record.minRate = mtl_.blockInt(KeloFastSSS::prepass_rate);
  record.maxRate = record.minRate;
  record.param15 = 0;
  record.param16 = 0;
  record.separateGroups = 0;
  record.param20 = 0;
  record.param21 = 1;
  return record;
}

KUtils::IrradianceMap *FastSssMapOwner::newMap() {
  KUtils::IrradianceMap *map = KUtils::newDefaultIrradianceMap();
  if (map != nullptr)
    map->setParameters(threadCount, settings(), 1);
  return map;
}

void FastSssMapOwner::deleteMap(KUtils::IrradianceMap *map) { KUtils::deleteDefaultIrradianceMap(map); }

int FastSssMapOwner::buildMap(KUtils::IrradianceMapBuildRecord &record) {
  return record.map != nullptr ? record.map->build(0x7fff) : 0;
}
