// The displacement unit's two pools, for the leaves and the inner children of displaced triangles.
// Both hold slots of one size, the larger record with its link word plus the header word, are
// thread-safe, are made when the plug-in is loaded and are destroyed, with any records still in
// them, when it is unloaded.
#pragma once

#include "foundation/blockpool.h"

#include <cstdint>

class DisplacedTriangle;
class DisplacedTriangleLeaf;

// Makes both pools empty; runs once as the plug-in is loaded.
void displacementPoolsInit();

BlockPool& displacedLeafPool();
BlockPool& displacedInnerPool();

// A new leaf of parent, with empty lists, pushed on the front of parent's leaf list (the tail is
// set only when the list was empty). The caller's init sets its owner and id. Give it back with
// BlockPool::deleteObject(leaf, 1).
DisplacedTriangleLeaf* allocDisplacedTriangleLeaf(DisplacedTriangle* parent);
// The same for an inner child, on parent's inner list; it shares parent's base triangle.
DisplacedTriangle* allocDisplacedTriangle(DisplacedTriangle* parent);

// The bytes a displaced triangle counts for each child, leaf or inner: the larger record.
unsigned displacedChildBytes();

// The bytes of blocks that the four pools of displaced geometry (the two above and the ray
// server's micro-triangle pools) held at their peaks since the last restart, each pool's own
// peak added in.
int64_t displacedGeometryPeakBytes();
// Starts the four pools' peaks anew from the blocks they hold now.
void restartDisplacedGeometryPeak();
