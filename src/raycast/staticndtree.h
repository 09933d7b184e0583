// The ray server's on-demand tree over static geometry generators. Generators are added whole;
// a leaf is split the first time a ray enters it, and a generator is compiled, through the
// manager, the first time a ray crosses its box (ndtreecore.h). The search walks front to back
// with a stack in its own frame.
#pragma once

#include "raycast/ndtreecore.h"
#include "sobrane/box.h"

using StaticNDNode = NDTreeNode<KUtils::Box>;
using StaticNDEntry = NDTreeEntry<KUtils::Box>;

class StaticNDTree : public NDTreeCore<KUtils::Box> {
public:
  // Front to back with a stack of maxLevels + 5 entries; the leaves test the segment widened by
  // 0.9999 and 1.0001 within [tMin, tMax].
  int intersect(StaticNDNode* node, KUtils::RaycastRecord* rc, int threadIndex) override;

private:
  // The search itself, inlined into a copy for the baseline instruction set and one compiled for
  // AVX2, which the processor picks.
  int walk(StaticNDNode* node, KUtils::RaycastRecord* rc, int threadIndex);
  int walkBaseline(StaticNDNode* node, KUtils::RaycastRecord* rc, int threadIndex);
  int walkAvx2(StaticNDNode* node, KUtils::RaycastRecord* rc, int threadIndex);
};
