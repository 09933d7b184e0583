// A face of the baked mesh in texture space, as the bake set-up stores it for the bake tree.
#pragma once

#include "sobrane/vector.h"

// 52 bytes. x and y of the corners are the texture coordinates scaled to [0, 128] (u x 128,
// 128 - v x 128); z is 0, or a small negative depth for faces whose texture-space winding is
// reversed. The tree build reads only p0, e1 and e2.
struct BakeUVTriangle {
  KUtils::Vector p0;
  KUtils::Vector e1;      // p1 - p0
  KUtils::Vector e2;      // p2 - p0
  KUtils::Vector normal;  // e1 x e2
  int faceIndex;          // the face of the baked mesh
};

static_assert(sizeof(BakeUVTriangle) == 52, "the bake store's record size");
