// The ray server's motion-blur tree. It keeps the moving triangles that the ray server collects;
// no tree is built over them yet, so they are counted but never hit.
#pragma once

#include "foundation/sequence.h"
#include "raycast/movingtriangle.h"

class MBTree {
public:
  Sequence<MovingTriangle> faces{20000};

  // Frees the triangles.
  void freeStores() { faces.freeMem(); }
};
