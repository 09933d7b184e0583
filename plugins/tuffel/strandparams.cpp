/*
 * Copies the fur's settings at one time from two parameter blocks into a plain record, so that
 * strand code can read them without going back to the blocks. Shape, count and placement values
 * come from the first block; the maps, their switches and the map channel come from the second.
 */
#include "strandparams.h"

#include "furparamids.h"

#include "host/mtl.h"
#include "host/paramblock.h"

namespace {

// The map of a switched map parameter: none while the switch is off.
Texmap *switchedMap(IParamBlock2 &maps, ParamID on, ParamID map, int t) {
  // The cast does not check the type, so map must name a parameter that holds a Texmap.
  return maps.GetInt(on, t) ? static_cast<Texmap *>(maps.GetReferenceTarget(map, t)) : nullptr;
}

}  // namespace

void readStrandParams(IParamBlock2 &params, IParamBlock2 &maps, int faceCount, const float *faceAreas, int t,
                      StrandParams &record) {
  using namespace fur;
  record.numSides = params.GetInt(numSides, t);
  record.numKnots = params.GetInt(numKnots, t);
  record.thickness = params.GetFloat(thickness, t);
  // The sign is kept, so a negative value points down the Z axis.
  record.gravity = KUtils::Vector(0.0f, 0.0f, params.GetFloat(gravity, t));
  record.length = params.GetFloat(length, t);
  record.bend = params.GetFloat(bend, t);
  record.distribution = params.GetInt(distribution, t);
  record.perFace = params.GetInt(perFace, t);
  record.perArea = params.GetFloat(perArea, t);
  record.lengthVar = params.GetFloat(lengthVar, t);
  record.thicknessVar = params.GetFloat(thicknessVar, t);
  record.gravityVar = params.GetFloat(gravityVar, t);
  record.directionVar = params.GetFloat(directionVar, t);
  record.flatNormals = params.GetInt(flatNormals, t);
  record.placement = params.GetInt(placement, t);
  // Material ID 3 becomes index 2, the form that isPlaced compares with the mesh's face material
  // IDs.
  record.materialIndex = params.GetInt(materialID, t) - 1;
  record.referenceFaceCount = faceCount;
  // Only the pointer is stored, so the table must stay alive, with faceCount entries, while the
  // record is in use.
  record.referenceFaceAreas = faceAreas;
  record.lengthMap = switchedMap(maps, map_length_on, map_length, t);
  record.mapChannel = maps.GetInt(map_base_chan, t);
  record.directionMap = switchedMap(maps, map_direction_on, map_direction, t);
  record.initialDirectionMap = switchedMap(maps, map_initialDirection_on, map_initialDirection, t);
  record.bendMap = switchedMap(maps, map_bend_on, map_bend, t);
  record.gravityMap = switchedMap(maps, map_gravity_on, map_gravity, t);
  record.densityMap = switchedMap(maps, map_density_on, map_density, t);
  record.thicknessMap = switchedMap(maps, map_thickness_on, map_thickness, t);
}
