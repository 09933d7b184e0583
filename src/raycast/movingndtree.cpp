/*
 * Searches a moving tree for the nearest hit at the ray's time, recursing into the near child and
 * looping on to the far one. The ray record carries the segment and the best hit through all
 * levels, and incomplete nodes are compiled on the way.
 */
#include "raycast/movingndtree.h"

#include "sobrane/raycastrecord.h"

#include <algorithm>

using KUtils::MovingBox;
using KUtils::RaycastRecord;

int MovingNDTree::intersect(MovingNDNode* node, RaycastRecord* rc, int threadIndex) {
  constexpr std::memory_order kAcquire = std::memory_order_acquire;
  int result = 0;
  while (node) {
    uint32_t flags;
    MovingNDEntry* head = listOf(node, flags);
    const MovingBox bounds = nodeBounds(node);
    const float time = rc->time;
    // Positive only outside the interval: 0.7 against 0.2 to 0.6 gives 0.5 x 0.1. Both ends count
    // as inside.
    if ((time - bounds.t0) * (time - bounds.t1) > 0) return result;
    clipSegment(bounds.at(time), flags, rc);
    if (rc->segmentEnd * static_cast<double>(1.00001f) < rc->segmentStart) return result;
    rc->hit.nodeVisits++;
    if (!(flags & kComplete) && head) {
      compileStep(node, rc, threadIndex);
      // Compiling can change the node's list and flags, so both are read again before the leaf
      // test.
      head = listOf(node, flags);
    }
    const double start = rc->segmentStart, end = rc->segmentEnd;
    if (flags & kLeaf) {
      rc->segmentStart = std::max(rc->tMin, start * static_cast<double>(0.9999f));
      rc->segmentEnd = std::min(rc->tMax, end * static_cast<double>(1.0001f));
      result |= intersectLeaf(head, rc, threadIndex);
      rc->segmentStart = start;
      rc->segmentEnd = end;
      return result;
    }
    const int sign = rc->dirSign[flags & 3];
    const int nearHit = intersect(node->child[sign].load(kAcquire), rc, threadIndex);
    result |= nearHit;
    if (nearHit && (flags & kNoOverlap)) return result;
    // The near search narrowed the segment in the shared record, so it is restored, now ending no
    // later than the best hit.
    rc->segmentStart = start;
    rc->segmentEnd = std::min(end, rc->hit.distance);
    node = node->child[1 - sign].load(kAcquire);
  }
  return result;
}
