// The ray server's on-demand tree over moving geometry generators, described by MovingBoxes: the
// same lazy splitting and compiling as the static tree (ndtreecore.h), with splits on the base or
// the velocity box and a search at the ray's time that recurses near child first.
#pragma once

#include "raycast/ndtreecore.h"
#include "sobrane/movingbox.h"

using MovingNDNode = NDTreeNode<KUtils::MovingBox>;
using MovingNDEntry = NDTreeEntry<KUtils::MovingBox>;

class MovingNDTree : public NDTreeCore<KUtils::MovingBox> {
public:
  // Recursive, one level per tree level. A node whose interval does not hold the ray's time cuts
  // off its subtree; a hit in the near child of a node whose children are apart ends that node.
  int intersect(MovingNDNode* node, KUtils::RaycastRecord* rc, int threadIndex) override;
};
