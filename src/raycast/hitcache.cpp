/*
 * Clearing resets the flags alone: old hits stay in memory but no longer count.
 */
#include "raycast/hitcache.h"

#include <algorithm>

void HitCache::init(int generatorCount) {
  flags = std::make_unique<int[]>(generatorCount);
  hits = std::make_unique<KUtils::HitState[]>(generatorCount);
}

void HitCache::clear(int generatorCount) { std::fill(flags.get(), flags.get() + generatorCount, 0); }
