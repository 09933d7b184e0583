// What the displacement generators of the displaced render meshes share: how a hit record
// carries a face, the face of a primitive, and giving a compile's array of primitives back.
#pragma once

#include <memory>

#include "sobrane/geometrygenerator.h"
#include "sobrane/vector.h"

namespace displacedgenerators {

// Corner 0 and the two edges from it, as hit records carry a face.
inline void edgeForm(const KUtils::Vector corners[3], KUtils::Vector out[3]) {
  out[0] = corners[0];
  out[1] = corners[1] - corners[0];
  out[2] = corners[2] - corners[0];
}

// The face of a whole face's primitive of generator; -1 for the generator itself.
inline int faceOf(const KUtils::GeometryGenerator* primitive, const KUtils::GeometryGenerator* generator,
                  int firstId) {
  return primitive && primitive != generator ? primitive->id - firstId : -1;
}

// Gives the primitives back to the collector (which unloads compiled ones) and frees them; the
// bytes they held.
template <class Triangle>
int releaseTriangles(std::unique_ptr<Triangle[]>& triangles, int& made, KUtils::GeometryCollector* collector,
                     int threadIndex) {
  const int bytes = made * static_cast<int>(sizeof(Triangle));
  for (int i = 0; i < made; i++) collector->releasePrimitive(threadIndex, &triangles[i]);
  triangles.reset();
  made = 0;
  return bytes;
}

}  // namespace displacedgenerators
