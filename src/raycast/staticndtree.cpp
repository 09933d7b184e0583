#include "raycast/staticndtree.h"

#include "raycast/targetregion.h"
#include "raycast/microtriangle.h"
#include "raycast/sdtree.h"
#include "sobrane/raycastrecord.h"

#include <alloca.h>
#include <algorithm>
#include <typeinfo>

using KUtils::GeometryGenerator;
using KUtils::RaycastRecord;

// The segment lives in locals between the steps that read it from the record (compiles and leaf
// tests). Micro-triangles, most of what compiled leaves hold, are tested inline with the ray's float
// lanes made once; a type whose identity is not recognised here takes the virtual test, which gives
// the same answer.
__attribute__((always_inline)) inline int StaticNDTree::walk(StaticNDNode* node, RaycastRecord* rc, int threadIndex) {
  constexpr std::memory_order kAcquire = std::memory_order_acquire;
  struct Frame {
    StaticNDNode* node;
    double start, end;
  };
  Frame* stack = static_cast<Frame*>(alloca(sizeof(Frame) * static_cast<size_t>(maxLevels + 5)));
  const NDTreeRay ray(*rc);
  const MicroTriangleRay lanes(*rc);
  const auto test = [rc, &lanes](GeometryGenerator* primitive) {
    if (&typeid(*primitive) == &typeid(MicroTriangle))
      return static_cast<MicroTriangle*>(primitive)->intersect(rc, lanes);
    return primitive->intersect(rc);
  };
  double start = rc->segmentStart, end = rc->segmentEnd;
  int depth = 0;
  int result = 0;
  for (;;) {
    if (node) {
      // The children are fetched while this node is worked on; most visits go on to one of them.
      __builtin_prefetch(node->child[0].load(std::memory_order_relaxed));
      __builtin_prefetch(node->child[1].load(std::memory_order_relaxed));
      // A complete inner node's list is never read, so its flags alone will do.
      uint32_t flags = node->flags.load(kAcquire);
      StaticNDEntry* head = (flags & kLeaf) || !(flags & kComplete) ? listOf(node, flags) : nullptr;
      // A node's floats are its box's: minima, then maxima.
      clipSegment([node](int i) { return loadFloat(node->box[i]); }, flags, ray, start, end);
      if (start <= end * 1.0000009536743164) {
        rc->hit.nodeVisits++;
        if (!(flags & kComplete) && head) {
          rc->segmentStart = start;
          rc->segmentEnd = end;
          compileStep(node, rc, threadIndex);
          head = listOf(node, flags);
        }
        if (!(flags & kLeaf)) {
          const int axis = static_cast<int>(flags & 3);
          const int sign = ray.sign[axis];
          const double t = (splitValue(node) - ray.origin[axis]) * ray.inverse[axis];
          if ((t - end) * (t - start) > 0) {
            // Two loads under a branch rather than an index computed from t: the next node is then
            // fetched as soon as the branch is predicted, not after t's arithmetic.
            if (t < start)
              node = node->child[sign ^ 1].load(kAcquire);
            else
              node = node->child[sign].load(kAcquire);
          } else {
            if (StaticNDNode* farChild = node->child[1 - sign].load(kAcquire)) stack[depth++] = {farChild, t, end};
            end = t;
            node = node->child[sign].load(kAcquire);
          }
          continue;
        }
        start = std::max(rc->tMin, start * static_cast<double>(0.9999f));
        end = std::min(rc->tMax, end * static_cast<double>(1.0001f));
        rc->segmentStart = start;
        rc->segmentEnd = end;
        result |= intersectLeaf(head, threadIndex, test);
      }
    }
    if (depth == 0) break;
    const Frame& frame = stack[--depth];
    node = frame.node;
    start = frame.start;
    end = frame.end;
    if (start > rc->hit.distance) break;
  }
  return result;
}

int StaticNDTree::walkBaseline(StaticNDNode* node, RaycastRecord* rc, int threadIndex) {
  return walk(node, rc, threadIndex);
}

// The same steps in the shorter AVX encodings, which spare the copies that the baseline's two-operand
// forms need.
KELO_TARGET_BEGIN("avx2")
int StaticNDTree::walkAvx2(StaticNDNode* node, RaycastRecord* rc, int threadIndex) {
  return walk(node, rc, threadIndex);
}
KELO_TARGET_END

int StaticNDTree::intersect(StaticNDNode* node, RaycastRecord* rc, int threadIndex) {
  static const bool avx2 = SDTree::bestKernel() == SDTree::Kernel::avx2;
  return avx2 ? walkAvx2(node, rc, threadIndex) : walkBaseline(node, rc, threadIndex);
}
