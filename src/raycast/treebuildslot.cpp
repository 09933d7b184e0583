#include "raycast/treebuildslot.h"

#include <type_traits>

#include "raycast/bakeuvtriangle.h"
#include "raycast/mbtreebase.h"
#include "raycast/movingtriangle.h"
#include "raycast/sdtreebase.h"
#include "raycast/statictriangle.h"

template <class Tree>
void TreeBuildSlot<Tree>::execute(void*) {
  tree->runJob(*this, [this] {
    if constexpr (std::is_same_v<typename Tree::Cell, KUtils::Box>)
      tree->runSlot(*this);
    else
      tree->buildNode(out, cell, records, records.count, level, progress, records, depth, duplication);
  });
}

// The slots of the static trees (ray server, per-mesh, bake) and the motion-blur trees (ray
// server, per-mesh).
template class TreeBuildSlot<SDTreeBase<StaticTriangle>>;
template class TreeBuildSlot<SDTreeBase<int>>;
template class TreeBuildSlot<SDTreeBase<BakeUVTriangle>>;
template class TreeBuildSlot<MBTreeBase<MovingTriangle>>;
template class TreeBuildSlot<MBTreeBase<int>>;
