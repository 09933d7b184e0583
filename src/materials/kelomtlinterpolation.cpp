/*
 * Links the material's interpolation settings to the irradiance maps of the render driver.
 * registerMap comes first, since it stores the index that map needs for its lookups. A new map
 * gets the record that settings assembles from fixed values, the parameter block and the running
 * sequence.
 */
#include "materials/kelomtlinterpolation.h"

#include "driver/kelo.h"
#include "driver/sequencedata.h"
#include "materials/kelomtl.h"
#include "sobrane/defaultirradiancemap.h"

KUtils::IrradianceMapParams InterpolationMapHolder::settings() const {
  KUtils::IrradianceMapParams record;
  record.distThreshold = 0.0f;
  record.param3 = 0.8f;
  record.sizeSamples = 15;
  record.lookupType = KUtils::IrradianceMapParams::overlapping;
  record.param12 = 1;
  // Without the block, these five fields keep what the record's constructor gave them.
  IParamBlock2 *block = mtl_.GetParamBlockByID(params_.block);
  if (block != nullptr) {
    record.colorThreshold = block->GetFloat(params_.colorThreshold, 0);
    record.normalThreshold = block->GetFloat(params_.normalThreshold, 0);
    record.interpSamples = block->GetInt(params_.interpSamples, 0);
    record.minRate = block->GetInt(params_.minRate, 0);
    record.maxRate = block->GetInt(params_.maxRate, 0);
  }
  // Outside a sequence, both fields keep their constructed values.
  if (const KUtils::SequenceData *sequence = getRenderDriver()->getSequence()) {
    record.param7 = sequence->params.adv_irradmap_useCurrentPassSamples;
    record.param10 = sequence->params.adv_irradmap_interpolationType;
  }
  return record;
}

KUtils::IrradianceMap *InterpolationMapHolder::newMap() {
  KUtils::IrradianceMap *map = KUtils::newDefaultIrradianceMap();
  if (map == nullptr)
    return nullptr;
  const KUtils::SequenceData *sequence = getRenderDriver()->getSequence();
  // Falls back to one thread when no sequence is running.
  map->setParameters(sequence != nullptr ? sequence->numThreads : 1, settings(), 1);
  return map;
}

void InterpolationMapHolder::deleteMap(KUtils::IrradianceMap *map) { KUtils::deleteDefaultIrradianceMap(map); }

int InterpolationMapHolder::buildMap(KUtils::IrradianceMapBuildRecord &record) {
  return record.map != nullptr ? record.map->build(0x7fff) : 0;
}

void InterpolationMapHolder::registerMap() { index = getRenderDriver()->registerIrradianceMap(this); }

// Checks the index first, so an unregistered holder never queries the driver.
KUtils::IrradianceMap *InterpolationMapHolder::map(KUtils::KeloContext &context) const {
  return index >= 0 ? getRenderDriver()->getIrradianceMap(context, index) : nullptr;
}
