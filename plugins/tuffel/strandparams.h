// The strand parameters of one strand geometry, read once from the fur's parameter blocks for the
// time of a compile and only read afterwards, by the strand generation, the map sampling and the
// strand primitives.
#pragma once

#include "sobrane/vector.h"

class IParamBlock2;
class Texmap;

// Until it is read, a record describes plain strands: no variation, gravity or maps.
struct StrandParams {
  int numSides = 3;  // kept; no strand operation uses it
  int numKnots = 8;
  float thickness = 0.2f;
  KUtils::Vector gravity{0.0f, 0.0f, 0.0f};  // along the world Z axis only
  float length = 15.0f;
  float bend = 1.0f;
  int distribution = 1;  // 0 per face, 1 per area
  int perFace = 1;
  float perArea = 0.2f;
  float lengthVar = 0.0f;
  float thicknessVar = 0.0f;
  float gravityVar = 0.0f;
  float directionVar = 0.0f;
  int flatNormals = 1;
  int placement = 0;
  int materialIndex = 0;  // the user's material ID less one
  // The render object's face areas at the reference frame; not owned. 0 and none before its
  // renderBegin.
  int referenceFaceCount = 0;
  const float *referenceFaceAreas = nullptr;
  // Each map is null while its switch is off or no map is set.
  Texmap *lengthMap = nullptr;
  int mapChannel = 1;  // orients the colour maps' tilt at the strand roots
  Texmap *directionMap = nullptr;
  Texmap *initialDirectionMap = nullptr;
  Texmap *bendMap = nullptr;
  Texmap *gravityMap = nullptr;
  Texmap *densityMap = nullptr;
  Texmap *thicknessMap = nullptr;
};

// Fills every field of record from the KeloFurParams block params and the KeloFurMaps block maps
// at time t, and the face-area table from faceCount and faceAreas.
void readStrandParams(IParamBlock2 &params, IParamBlock2 &maps, int faceCount, const float *faceAreas, int t,
                      StrandParams &record);
