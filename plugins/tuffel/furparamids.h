// Identities of the fur object's three parameter blocks and of their parameters. Parameter ids
// are unique across the blocks, so a reader addresses a value by its id alone.
#pragma once

namespace fur {

// Block ids; each block is also the object's reference of the same number.
enum FurBlockId : short { paramsBlockId = 0, mapsBlockId = 1, displayBlockId = 2 };

enum FurParamId : short {
  // KeloFurParams
  sourceNode = 0,
  numSides = 1,
  numKnots = 2,
  thickness = 3,
  gravity = 4,
  length = 5,
  lengthVar = 6,
  distribution = 7,
  perFace = 8,
  perArea = 9,
  thicknessVar = 10,
  gravityVar = 11,
  directionVar = 12,
  placement = 13,
  materialID = 14,
  referenceFrame = 15,
  generateWcoord = 16,
  wChannel = 17,
  flatNormals = 18,
  bend = 25,
  // KeloFurMaps
  map_length_on = 19,
  map_length = 20,
  map_direction_on = 21,
  map_direction = 22,
  map_bend_on = 23,
  map_bend = 24,
  map_gravity_on = 26,
  map_gravity = 27,
  map_base_chan = 28,
  map_density_on = 29,
  map_density = 30,
  map_thickness_on = 31,
  map_thickness = 32,
  map_initialDirection_on = 36,
  map_initialDirection = 37,
  // KeloFurDisplay
  viewport_preview = 33,
  viewport_maxHairs = 34,
  viewport_autoUpdate = 35,
};

// distribution values
constexpr int distributionPerFace = 0;
constexpr int distributionPerArea = 1;

// placement values
constexpr int placementAll = 0;
constexpr int placementSelected = 1;
constexpr int placementMaterialID = 2;

}  // namespace fur
