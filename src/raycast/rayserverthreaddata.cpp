/*
 * Creates hit caches by nesting level on demand and deletes them with the record.
 */
#include "raycast/rayserverthreaddata.h"

#include <memory>

RayServerThreadData::~RayServerThreadData() {
  for (int i = 0; i < caches.count; i++) delete caches[i];
}

HitCache& RayServerThreadData::cacheFor(int nestingLevel, int generatorCount) {
  if (caches.count < nestingLevel + 1) {
    int made = caches.count;
    caches.setCount(nestingLevel + 1);
    // Null marks levels not yet made.
    for (int i = made; i <= nestingLevel; i++) caches[i] = nullptr;
  }
  if (!caches[nestingLevel]) {
    // If init throws, this frees the cache and the slot stays null.
    std::unique_ptr<HitCache> cache = std::make_unique<HitCache>();
    cache->init(generatorCount);
    caches[nestingLevel] = cache.release();
  }
  return *caches[nestingLevel];
}
