#include "raycast/staticndtree.h"

#include "sobrane/raycastrecord.h"

#include <alloca.h>
#include <algorithm>

using KUtils::RaycastRecord;

int StaticNDTree::intersect(StaticNDNode* node, RaycastRecord* rc, int threadIndex) {
  constexpr std::memory_order kAcquire = std::memory_order_acquire;
  struct Frame {
    StaticNDNode* node;
    double start, end;
  };
  Frame* stack = static_cast<Frame*>(alloca(sizeof(Frame) * static_cast<size_t>(maxLevels + 5)));
  int depth = 0;
  int result = 0;
  for (;;) {
    if (node) {
      uint32_t flags;
      StaticNDEntry* head = listOf(node, flags);
      // A node's floats are its box's: minima, then maxima.
      clipSegment([node](int i) { return loadFloat(node->box[i]); }, flags, rc);
      if (rc->segmentStart <= rc->segmentEnd * 1.0000009536743164) {
        rc->hit.nodeVisits++;
        if (!(flags & kComplete) && head) {
          compileStep(node, rc, threadIndex);
          head = listOf(node, flags);
        }
        if (!(flags & kLeaf)) {
          const int axis = static_cast<int>(flags & 3);
          const int sign = rc->dirSign[axis];
          const double t = (splitValue(node) - rc->origin[axis]) * rc->invDirection[axis];
          if ((t - rc->segmentEnd) * (t - rc->segmentStart) > 0) {
            node = node->child[sign ^ (t < rc->segmentStart ? 1 : 0)].load(kAcquire);
          } else {
            if (StaticNDNode* farChild = node->child[1 - sign].load(kAcquire))
              stack[depth++] = {farChild, t, rc->segmentEnd};
            rc->segmentEnd = t;
            node = node->child[sign].load(kAcquire);
          }
          continue;
        }
        rc->segmentStart = std::max(rc->tMin, rc->segmentStart * static_cast<double>(0.9999f));
        rc->segmentEnd = std::min(rc->tMax, rc->segmentEnd * static_cast<double>(1.0001f));
        result |= intersectLeaf(head, rc, threadIndex);
      }
    }
    if (depth == 0) break;
    const Frame& frame = stack[--depth];
    node = frame.node;
    rc->segmentStart = frame.start;
    rc->segmentEnd = frame.end;
    if (rc->segmentStart > rc->hit.distance) break;
  }
  return result;
}
