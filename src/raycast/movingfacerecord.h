// Build input of the motion-blur trees: one part of a face, bounded in the frame that moves with
// the face's own velocity over the time range of that part.
#pragma once

#include "raycast/velocitybox.h"

// A record starts as the bounds of the whole face over its interval inside [0, 1]; a record that
// reaches a node by clipping carries the bounds of its part. face is what the leaf entries will
// point at.
template <class Primitive>
struct MovingFaceRecordOf {
  Primitive* face;
  VelocityBox box;
};
