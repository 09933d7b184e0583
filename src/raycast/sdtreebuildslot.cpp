#include "raycast/sdtreebuildslot.h"

#include <exception>

#include "raycast/sdtree.h"

void SDTreeBuildSlot::execute(void*) { run(0); }

void SDTreeBuildSlot::run(int) {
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
