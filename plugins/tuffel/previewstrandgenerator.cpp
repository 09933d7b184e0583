/*
 * Fills the one parameter record that the map sampler and the strand generator both read.
 */
#include "previewstrandgenerator.h"

#include "host/mtl.h"

PreviewStrandGenerator::PreviewStrandGenerator(const StaticTransformedMesh &placement)
    : StrandMapSampler(params, placement), StrandGenerator(params, *this) {}

void PreviewStrandGenerator::read(IParamBlock2 &paramsBlock, IParamBlock2 &mapsBlock, TimeValue t) {
  readStrandParams(paramsBlock, mapsBlock, 0, nullptr, t, params);
  for (Texmap *map : {params.lengthMap, params.directionMap, params.initialDirectionMap, params.bendMap,
                      params.gravityMap, params.densityMap, params.thicknessMap}) {
    if (map == nullptr) continue;
    // Starts afresh for each map; the validity that Update narrows is not kept, so another t needs
    // another read.
    Interval valid = FOREVER;
    map->Update(t, valid);
  }
}
