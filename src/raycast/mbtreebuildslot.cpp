#include "raycast/mbtreebuildslot.h"

#include "raycast/mbtreebase.h"
#include "raycast/movingtriangle.h"

template <class Primitive>
void MBTreeBuildSlotOf<Primitive>::execute(void*) {
  run(0);
}

template <class Primitive>
void MBTreeBuildSlotOf<Primitive>::run(int) {
  tree->runJob(*this, [this] { tree->buildNode(out, cell, records, records.count, level, progress, records, depth); });
}

// The slots of the ray server's tree and of the per-mesh trees.
template class MBTreeBuildSlotOf<MovingTriangle>;
template class MBTreeBuildSlotOf<int>;
