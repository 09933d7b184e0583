#include "raycast/sdtreebuildslot.h"

#include <exception>

#include "raycast/bakeuvtriangle.h"
#include "raycast/sdtreebase.h"
#include "raycast/statictriangle.h"

template <class Primitive>
void SDTreeBuildSlotOf<Primitive>::execute(void*) {
  run(0);
}

template <class Primitive>
void SDTreeBuildSlotOf<Primitive>::run(int) {
  try {
    tree->buildNode(out, cell, records, records.count, level, progress, records, depth);
  } catch (const char* text) {
    tree->recordJobFailure(text, nullptr);
  } catch (...) {
    tree->recordJobFailure(nullptr, std::current_exception());
  }
  records.clear();
  tree->finishJob(*this);
}

// The slots of the ray server's tree, the per-mesh trees and the bake tree.
template class SDTreeBuildSlotOf<StaticTriangle>;
template class SDTreeBuildSlotOf<int>;
template class SDTreeBuildSlotOf<BakeUVTriangle>;
