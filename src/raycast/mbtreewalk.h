// The front-to-back walk of a motion-blur tree for one ray at one time, shared by the ray
// server's tree and the per-mesh trees; each brings its own leaf test.
#pragma once

#include "raycast/mbtreebase.h"
#include "raycast/mbtreenode.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>

// The ray as the walk reads it: origin, reciprocal direction and the sign of each direction
// component (1 where it is negative).
struct MBTreeRay {
  double origin[3];
  double invDirection[3];
  int sign[3];
};

// The ray of a query as the walk reads it.
inline MBTreeRay mbTreeRayOf(const KUtils::RaycastRecord& rc) {
  MBTreeRay ray;
  for (int axis = 0; axis < 3; axis++) {
    ray.origin[axis] = rc.origin[axis];
    ray.invDirection[axis] = rc.invDirection[axis];
    ray.sign[axis] = rc.dirSign[axis];
  }
  return ray;
}

// Narrows [start, end] to the part of the ray inside the box [lo, hi].
inline void clipToBox(const MBTreeRay& ray, const KUtils::Vector& lo, const KUtils::Vector& hi, double& start,
                      double& end) {
  for (int axis = 0; axis < 3; axis++) {
    double nearPlane = ray.sign[axis] ? hi[axis] : lo[axis];
    double farPlane = ray.sign[axis] ? lo[axis] : hi[axis];
    start = std::max(start, (nearPlane - ray.origin[axis]) * ray.invDirection[axis]);
    end = std::min(end, (farPlane - ray.origin[axis]) * ray.invDirection[axis]);
  }
}

// Walks the tree from root over the segment [start, end] of ray at time, nearest cell first:
// a time split takes the child of the ray's time, a space split is tested in the frame that
// moves with its node. leafTest(leaf, start, end) tests a leaf's faces over its segment and
// answers 1 on a hit, which it records by shortening closest; cells that begin at or beyond
// closest are not visited. visits counts the nodes entered. Answers 1 when a leaf test did.
template <class Primitive, class LeafTest>
int walkMBTree(const MBTreeNodeOf<Primitive>* root, const MBTreeRay& ray, float time, double start, double end,
               const double& closest, int& visits, LeafTest&& leafTest) {
  using Node = MBTreeNodeOf<Primitive>;
  struct Entry {
    const Node* node;
    double start;
    double end;
  };
  // A node at depth d has at most d - 1 far children waiting.
  Entry stack[kMBTreeMaxDepth];
  int top = 0;
  const Node* node = root;
  int result = 0;
  for (;;) {
    if (node) {
      visits++;
      int axis = node->flags;
      if (axis == Node::kLeaf) {
        result |= leafTest(node->leaf, start, end);
      } else if (axis == Node::kTimeAxis) {
        node = node->children[time > node->split ? 1 : 0];
        continue;
      } else {
        double origin = ray.origin[axis] - static_cast<double>(node->velocity[axis]) * time;
        double t = (node->split - origin) * ray.invDirection[axis];
        int sign = ray.sign[axis];
        if (t != t) {
          // 0 x infinity: the ray runs in the split plane, which both children hold over the whole
          // segment. A NaN bound would break the stack's near-to-far order and cull nearer cells.
          if (const Node* far = node->children[1 - sign]) stack[top++] = Entry{far, start, end};
          node = node->children[sign];
          continue;
        }
        if ((t - end) * (t - start) > 0.0) {
          node = node->children[sign ^ (t < start ? 1 : 0)];
        } else {
          if (const Node* far = node->children[1 - sign]) stack[top++] = Entry{far, t, end};
          end = t;
          node = node->children[sign];
        }
        continue;
      }
    }
    if (top == 0) break;
    const Entry& entry = stack[--top];
    if (closest <= entry.start) break;
    node = entry.node;
    start = entry.start;
    end = std::min(entry.end, closest);
  }
  return result;
}
