// A static tree over the faces of one object: the per-mesh trees that render meshes share
// (MeshSDTree) and the tree over the baked object's texture-space triangles (BakeSDTree). It is
// built by the static trees' node build with the per-object rules; its build differs from the ray
// server's in that the root has level 1 and depth 1 in both modes, the scene box is widened by
// one unit of its 13th significant bit, the faces keep their form, and a threaded build keeps
// neither its done event nor its record blocks afterwards, so that idle trees hold no build
// memory.
#pragma once

#include <algorithm>
#include <cassert>

#include "raycast/sdtreebase.h"
#include "sobrane/raycastrecord.h"

namespace KUtils {
class ProgressCallback;
class ThreadManager;
}  // namespace KUtils

template <class Primitive>
class ObjectSDTree : public SDTreeBase<Primitive> {
public:
  // The factors by which a traversal widens a leaf's entry and exit distances; set by every
  // build over faces to 1 - 2^-12 and 1 + 2^-12.
  float leafEntryFactor = 1.0f;
  float leafExitFactor = 1.0f;

  // Builds the tree over the faces, on threads when given and multithreaded is set, and returns
  // when every job has ended. Without progress nothing is logged and nothing aborts. A failure
  // empties the tree and is thrown again.
  void build(KUtils::ProgressCallback* progress, KUtils::ThreadManager* threads);
  // Bytes of the three stores: per block its capacity times the record size (4 per face index,
  // 52 per bake triangle, 16 per node, 4 per leaf entry) plus 20.
  int memoryUsage() const;
  // Frees the three stores and the build slots, leaving an empty tree for the next build.
  void release();

  // Walks rc's ray, already in object space, through the leaves it passes, front to back: rc's
  // direction, reciprocals and signs must be set, and its segment is [tMin, tMax]. Calls
  // hitFace(face, segmentStart, segmentEnd) for each entry of those leaves; hitFace answers
  // whether it recorded a hit, which must have shortened rc.tMax to the hit's distance. Answers 1
  // after a hit, else 0. maxLevels must stay below 63 (the stack holds 64 entries).
  template <class HitFace>
  int intersectFaces(KUtils::RaycastRecord& rc, HitFace hitFace) const;

protected:
  explicit ObjectSDTree(const SDTreeSettings& settings);

private:
  void buildSingleThreaded(KUtils::ProgressCallback* progress);
  void buildThreaded(KUtils::ProgressCallback* progress);
  void widenSceneBox();
  void releaseBuildMemory();
};

template <class Primitive>
template <class HitFace>
int ObjectSDTree<Primitive>::intersectFaces(KUtils::RaycastRecord& rc, HitFace hitFace) const {
  using Node = typename SDTreeBase<Primitive>::Node;
  constexpr int kStackEntries = 64;
  if (!this->root) return 0;
  double start = rc.tMin;
  double end = rc.tMax;
  for (int axis = 0; axis < 3; axis++) {
    float nearPlane = rc.dirSign[axis] ? this->sceneBox.pmax[axis] : this->sceneBox.pmin[axis];
    float farPlane = rc.dirSign[axis] ? this->sceneBox.pmin[axis] : this->sceneBox.pmax[axis];
    start = std::max(start, (nearPlane - static_cast<double>(rc.origin[axis])) * rc.invDirection[axis]);
    end = std::min(end, (farPlane - static_cast<double>(rc.origin[axis])) * rc.invDirection[axis]);
  }
  if (start > end) return 0;

  struct StackEntry {
    const Node* node;
    double start;
    double end;
  };
  assert(this->maxLevels < kStackEntries - 1);
  StackEntry stack[kStackEntries];
  int top = 0;
  const Node* node = this->root;
  int result = 0;
  for (;;) {
    if (node) {
      if (node->flags != Node::kLeaf) {
        int axis = node->flags;
        int sign = rc.dirSign[axis];
        double t = (node->split - static_cast<double>(rc.origin[axis])) * rc.invDirection[axis];
        if (t != t) {
          // 0 x infinity: the ray runs in the split plane, which both children hold over the whole
          // segment. A NaN bound would let later leaves accept hits behind the origin.
          if (const Node* far = node->children[1 - sign]) stack[top++] = StackEntry{far, start, end};
          node = node->children[sign];
          continue;
        }
        if ((t - end) * (t - start) > 0.0) {
          node = node->children[sign ^ (t < start)];
        } else {
          if (const Node* far = node->children[1 - sign]) stack[top++] = StackEntry{far, t, end};
          end = t;
          node = node->children[sign];
        }
        continue;
      }
      double segmentStart = std::max(start * leafEntryFactor, rc.tMin);
      double segmentEnd = std::min(end * leafExitFactor, rc.tMax);
      for (int i = 0; i < node->leaf.count; i++) {
        if (!hitFace(*node->leaf.faces[i], segmentStart, segmentEnd)) continue;
        segmentEnd = rc.tMax;
        result = 1;
      }
    }
    if (top == 0) break;
    const StackEntry& entry = stack[--top];
    if (entry.start > rc.tMax) break;
    node = entry.node;
    start = entry.start;
    end = entry.end;
  }
  return result;
}
