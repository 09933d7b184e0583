// The static tree over the texture-space triangles of the object being baked; the driver keeps
// one for its whole life, fills its faces and builds it each frame that bakes, and releases it at
// the frame's end. The bake camera reads root, sceneBox and the leaves' BakeUVTriangle entries.
#pragma once

#include "raycast/bakeuvtriangle.h"
#include "raycast/objectsdtree.h"

class BakeSDTree final : public ObjectSDTree<BakeUVTriangle> {
public:
  // Empty, with the tree parameters 2.0, 0.0, 60 and the multithreaded flag set.
  explicit BakeSDTree(const SDTreeSettings& settings = SDTreeSettings());

private:
  // p0, p0 + e1 and p0 + e2.
  void faceCorners(const BakeUVTriangle& face, KUtils::Vector corners[3]) const override;
};
