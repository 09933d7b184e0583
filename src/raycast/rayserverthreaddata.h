// What one render thread's queries keep in the ray server: its ray count, its nesting level and
// a hit cache per nesting level. Each record sits on its own cache lines, so that threads
// counting their rays do not share one.
#pragma once

#include <cstdint>

#include "raycast/hitcache.h"
#include "sobrane/table.h"

struct alignas(64) RayServerThreadData {
  uint64_t rayCount = 0;                  // queries made with this thread index
  KUtils::Table<HitCache*, 1000> caches;  // by nesting level, made on first use
  int level = 0;                          // nesting depth of the thread's current query

  RayServerThreadData() = default;
  RayServerThreadData(const RayServerThreadData&) = delete;
  RayServerThreadData& operator=(const RayServerThreadData&) = delete;
  ~RayServerThreadData();

  // The cache of nestingLevel, made for generatorCount generators the first time the level is
  // reached; allocates only then.
  HitCache& cacheFor(int nestingLevel, int generatorCount);
};
