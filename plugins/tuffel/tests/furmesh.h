// A source surface for the fur tests: a 2 x 2 square in the XY plane of two faces, (0, 1, 2) and
// (0, 2, 3) over the corners (0,0), (2,0), (2,2), (0,2), placed unmoved in the world. Map channel 1
// holds u = x / 2, v = y / 2 and w = 0.25; channel 2 has coordinates that span no area on face 0
// (all on one line) and none at all on face 1 (all three equal); channel 3 is absent.
#pragma once

#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "host/mesh.h"
#include "sobrane/vector.h"

struct FurMesh {
  Mesh mesh;
  StaticMeshInfo info;
  StaticTransformedMesh placement;

  FurMesh();
  FurMesh(const FurMesh &) = delete;
  FurMesh &operator=(const FurMesh &) = delete;

  // The world corners of a face.
  void corners(int face, KUtils::Vector out[3]) const;
};
