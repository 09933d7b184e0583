#include "raycast/sdtree.h"

#include <algorithm>
#include <cassert>

#include "sobrane/raycastrecord.h"

using KUtils::RaycastRecord;

namespace {

// Tests the leaf's faces against the segment widened by a relative margin, shortening it at
// every hit, so an equally distant later face does not replace the hit. Answers 1 on a hit.
int testLeaf(const SDTreeLeaf& leaf, RaycastRecord& rc, const TriangleRay& ray, double start, double end) {
  double segmentStart = std::max(rc.tMin, start * 0.99999);
  double segmentEnd = std::min(rc.hit.distance, end * 1.00001);
  rc.segmentStart = segmentStart;
  rc.segmentEnd = segmentEnd;
  int result = 0;
  // The faces are read through pointers: ask for all their records before the first test waits.
  for (int i = 0; i < leaf.count; i++) __builtin_prefetch(leaf.faces[i]->p);
  for (int i = 0; i < leaf.count; i++) {
    StaticTriangle* face = leaf.faces[i];
    double t, u, v;
    if (face->id == rc.skipId || !face->hit(ray, segmentStart, segmentEnd, t, u, v)) continue;
    segmentEnd = t;
    rc.segmentEnd = t;
    rc.hit.distance = t;
    rc.hit.primitive = face;
    rc.hit.bary[0] = static_cast<float>(1.0 - u - v);
    rc.hit.bary[1] = static_cast<float>(u);
    rc.hit.bary[2] = static_cast<float>(v);
    rc.hit.id = face->id;
    result = 1;
  }
  return result;
}

}  // namespace

int SDTree::intersect(RaycastRecord& rc) const {
  if (!root) return 0;
  double start = rc.tMin;
  double end = std::min(rc.tMax, rc.hit.distance);
  for (int axis = 0; axis < 3; axis++) {
    float nearPlane = rc.dirSign[axis] ? sceneBox.pmax[axis] : sceneBox.pmin[axis];
    float farPlane = rc.dirSign[axis] ? sceneBox.pmin[axis] : sceneBox.pmax[axis];
    double origin = rc.origin[axis];
    double toNear = (nearPlane - origin) * rc.invDirection[axis];
    double toFar = (farPlane - origin) * rc.invDirection[axis];
    if (toNear > start) start = toNear;
    if (toFar < end) end = toFar;
  }
  rc.segmentStart = start;
  rc.segmentEnd = end;
  if (start > end * 1.0000009536743164) return 0;

  const TriangleRay ray = {{rc.origin.x, rc.origin.y, rc.origin.z},
                           {rc.direction.x, rc.direction.y, rc.direction.z}};
  assert(rc.threadIndex >= 0 && rc.threadIndex < static_cast<int>(stacks_.size()));
  SDTreeStackEntry* stack = stacks_[rc.threadIndex].get();
  int top = 0;
  const SDTreeNode* node = root;
  int result = 0;
  for (;;) {
    if (node) {
      if (node->flags != SDTreeNode::kLeaf) {
        int axis = node->flags;
        int sign = rc.dirSign[axis];
        double t = (node->split - ray.origin[axis]) * rc.invDirection[axis];
        if ((t - end) * (t - start) > 0.0) {
          node = node->children[sign ^ (t < start)];
        } else {
          if (const SDTreeNode* far = node->children[1 - sign]) stack[top++] = SDTreeStackEntry{far, t, end};
          end = t;
          node = node->children[sign];
        }
        continue;
      }
      result |= testLeaf(node->leaf, rc, ray, start, end);
    }
    if (top == 0) break;
    const SDTreeStackEntry& entry = stack[--top];
    if (entry.start > rc.hit.distance) break;
    node = entry.node;
    start = entry.start;
    end = entry.end;
  }
  if (rc.hit.distance > rc.tMax) return 0;
  return result;
}
