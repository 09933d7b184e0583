#include "raycast/sdtreebuildslot.h"

#include "raycast/bakeuvtriangle.h"
#include "raycast/sdtreebase.h"
#include "raycast/statictriangle.h"

template <class Primitive>
void SDTreeBuildSlotOf<Primitive>::execute(void*) {
  run(0);
}

template <class Primitive>
void SDTreeBuildSlotOf<Primitive>::run(int) {
  tree->runJob(*this, [this] { tree->buildNode(out, cell, records, records.count, level, progress, records, depth); });
}

// The slots of the ray server's tree, the per-mesh trees and the bake tree.
template class SDTreeBuildSlotOf<StaticTriangle>;
template class SDTreeBuildSlotOf<int>;
template class SDTreeBuildSlotOf<BakeUVTriangle>;
