#include "raycast/rayserver.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "raycast/hitcache.h"
#include "raycast/rayserverthreaddata.h"
#include "sobrane/dynamicgeometrymanager.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"

using KUtils::HitReceiver;
using KUtils::RaycastRecord;

namespace {

// Source of no hit yet. Tree sources are -1, -2, ..., generators outside the trees 0, 1, ...
constexpr int kNoSource = INT_MIN;

void resetHit(RaycastRecord& rc) {
  rc.hit.distance = KUtils::kNoHitDistance;
  rc.hit.primitive = nullptr;
  rc.hit.bary[0] = rc.hit.bary[1] = rc.hit.bary[2] = 0.0f;
  rc.hit.nodeVisits = 0;
  rc.hit.id = 0;
}

// Restores the thread's nesting level on every way out of a query.
class NestingLevel {
public:
  explicit NestingLevel(int& level) : level_(level) { level_++; }
  ~NestingLevel() { level_--; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

private:
  int& level_;
};

// Out of line, so that the queries that pin nothing keep the test of a pin inline.
[[gnu::noinline]] void releasePin(KUtils::DynamicGeometryManager* manager, int threadIndex,
                                  KUtils::GeometryGenerator* owner) {
  manager->release(threadIndex, owner, 0);
}

}  // namespace

// The new owner comes pinned, so an owner kept across a new search is never unpinned in between.
inline void RayServer::keepPin(TreeHits& trees, int tree, KUtils::GeometryGenerator* owner, int threadIndex) {
  if (trees.pinned[tree]) releasePin(manager_, threadIndex, trees.pinned[tree]);
  trees.pinned[tree] = owner;
}

int RayServer::intersect(RaycastRecord& rc, int threadIndex, HitReceiver* receiver, double step) {
  if (!threadData_) return 0;
  // Most scenes hold static triangles alone: their queries keep no hits, pins or cache of the
  // other sources from one pass to the next.
  if (!mbTree_.root && !staticNDTree_.root() && !movingNDTree_.root() && frozenOutsideCount_ == 0)
    return query<true>(rc, threadIndex, receiver, step);
  return query<false>(rc, threadIndex, receiver, step);
}

template <bool kStaticOnly>
int RayServer::query(RaycastRecord& rc, int threadIndex, HitReceiver* receiver, double step) {
  assert(threadIndex >= 0 && threadIndex < threadCount_);
  RayServerThreadData& thread = threadData_[threadIndex];
  rc.rayNumber = static_cast<unsigned>(thread.rayCount);
  thread.rayCount++;
  rc.level = thread.level;
  NestingLevel nesting(thread.level);
  rc.threadIndex = threadIndex;
  rc.heldPrimitive = nullptr;

  // Only generators outside the trees use the cache.
  HitCache* cache = nullptr;
  if (!kStaticOnly && frozenOutsideCount_ > 0) {
    cache = &thread.cacheFor(rc.level, frozenOutsideCount_);
    cache->clear(frozenOutsideCount_);
  }
  resetHit(rc);
  TreeHits trees;
  if constexpr (!kStaticOnly) {
    std::fill(trees.cached, trees.cached + kTreeSourceCount, 0);
    std::fill(trees.pinned, trees.pinned + kTreeSourceCount, nullptr);
  }
  // The pins of cached hits end with the query, on every way out.
  struct CachePins {
    RayServer& server;
    TreeHits& trees;
    int threadIndex;
    ~CachePins() {
      if constexpr (!kStaticOnly)
        for (int tree = 0; tree < kTreeSourceCount; tree++) server.keepPin(trees, tree, nullptr, threadIndex);
    }
  } pins{*this, trees, threadIndex};

  int lastSource = kNoSource;
  // The static tree alone keeps no hit between passes: each pass searches it again.
  auto search = [&] {
    if constexpr (kStaticOnly)
      return sdTree_.intersect(rc) != 0;
    else
      return searchSources(rc, cache, trees, lastSource);
  };
  if (!search()) {
    receiver->report(rc, 0, 0);
    return 0;
  }
  int more = receiver->report(rc, 1, 0);
  rc.heldPrimitive = nullptr;
  if (!more) return 1;

  int count = 1;
  for (;;) {
    rc.skipId = rc.hit.id;
    rc.skipOwner = rc.hit.primitive ? rc.hit.primitive->owner : nullptr;
    rc.tMin = std::max(rc.tMin, rc.hit.distance + step);
    rc.segmentStart = rc.tMin;
    resetHit(rc);
    if (!search()) {
      receiver->report(rc, 0, count);
      return count;
    }
    count++;
    more = receiver->report(rc, 1, count);
    rc.heldPrimitive = nullptr;
    if (!more) return count;
  }
}

// Inline, with the calls into trees that hold nothing left out: most scenes have no moving
// triangles or generators, and a query costs little more than these calls.
[[gnu::always_inline]] inline int RayServer::searchTree(int source, RaycastRecord& rc) {
  switch (source) {
    case kStaticTriangles:
      return sdTree_.intersect(rc);
    case kMovingTriangles:
      return mbTree_.root ? mbTree_.intersect(rc) : 0;
    case kStaticGenerators:
      return staticNDTree_.root() ? staticNDTree_.search(&rc, rc.threadIndex, std::min(rc.tMax, rc.hit.distance)) : 0;
    case kMovingGenerators:
      return movingNDTree_.root() ? movingNDTree_.search(&rc, rc.threadIndex, std::min(rc.tMax, rc.hit.distance)) : 0;
  }
  return 0;
}

// One pass over all sources, each searched with the closest hit so far as its far limit. A source
// that still caches a hit and did not produce the last reported one gives that hit back without
// a search: every hit of a later source is closer, so the restore needs no comparison.
// An on-demand tree's search pins the owner of its hit as the record's held primitive; that pin
// is the cache's from then on, and the record names the owner of the last such hit without a
// pin of its own: the cache keeps it pinned until after the hit is reported.
bool RayServer::searchSources(RaycastRecord& rc, HitCache* cache, TreeHits& trees, int& lastSource) {
  int reported = lastSource;
  bool found = false;
  KUtils::GeometryGenerator* held = nullptr;
  // Unrolled, so that each source calls its own tree directly.
#pragma GCC unroll 4
  for (int tree = 0; tree < kTreeSourceCount; tree++) {
    int source = -(tree + 1);
    if (trees.cached[tree] && source != reported) {
      rc.hit = trees.hits[tree];
    } else if (searchTree(tree, rc)) {
      trees.hits[tree] = rc.hit;
      trees.cached[tree] = 1;
      keepPin(trees, tree, rc.heldPrimitive, rc.threadIndex);
      if (tree == kStaticGenerators || tree == kMovingGenerators) held = rc.heldPrimitive;
      rc.heldPrimitive = nullptr;
    } else {
      trees.cached[tree] = 0;
      keepPin(trees, tree, nullptr, rc.threadIndex);
      continue;
    }
    found = true;
    lastSource = source;
  }
  rc.heldPrimitive = held;
  for (int j = 0; j < frozenOutsideCount_; j++) {
    rc.segmentStart = rc.tMin;
    rc.segmentEnd = std::min(rc.tMax, rc.hit.distance);
    if (cache->flags[j] && j != reported) {
      rc.hit = cache->hits[j];
    } else if (frozenOutside_[j]->intersect(&rc)) {
      cache->hits[j] = rc.hit;
      cache->flags[j] = 1;
    } else {
      cache->flags[j] = 0;
      continue;
    }
    found = true;
    lastSource = j;
  }
  return found;
}
