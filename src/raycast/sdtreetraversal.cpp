#include "raycast/sdtree.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include <xmmintrin.h>

#include "sobrane/raycastrecord.h"

using KUtils::RaycastRecord;

namespace {

// The ray as the leaf test reads it: in double precision for the exact test, and in lanes of
// floats for the filter in front of it.
struct LeafRay {
  TriangleRay exact;
  Float4 origin[3];
  Float4 direction[3];
  Float4 directionSize;  // |d.x| + |d.y| + |d.z|
};

constexpr int kSignBit = INT_MIN;

// |x| per lane, by clearing the sign bits.
Float4 magnitude(Float4 x) { return reinterpret_cast<Float4>(reinterpret_cast<Int4>(x) & ~kSignBit); }

// x with its sign turned where the sign bit of by is set.
Float4 signedBy(Float4 x, Float4 by) {
  return reinterpret_cast<Float4>(reinterpret_cast<Int4>(x) ^ (reinterpret_cast<Int4>(by) & kSignBit));
}

// The float sums below, with the comparisons made of them, differ from the exact values by at
// most 8 roundoffs (2^-24) of the sums of their terms' magnitudes, which the products of the
// 1-norms bound; the double test's sums differ by far less. 16 roundoffs of those products bound
// both.
constexpr float kErrorFactor = 16.0f * 0x1p-24f;
// Covers the absolute error of results that underflow.
constexpr float kTiny = 1e-37f;
// At u = 1 the double test still accepts a v below 0 by up to 2^-53; a lane is dropped for v < 0
// only when -v is surely above 2^-49.
constexpr float kVertexMargin = 0x1p-48f;

// Bit i set for each lane i below lanes whose triangle the exact test could accept: the lane of
// the primitive to skip (its id and owner both match), and lanes that surely miss by the weights
// alone, are dropped. The weights come
// from u nd = e2 . q and -v nd = e1 . q in floats; a lane is dropped only when the float sums
// and error bounds prove u < 0, v < 0 or u + v > 1 for the exact values. No segment is used, so
// a dropped lane misses whatever the segment.
int candidateLanes(const SDTreeLeafGroup& group, const LeafRay& ray, const RaycastRecord& rc, int lanes) {
  const Float4* o = ray.origin;
  const Float4* d = ray.direction;
  const Float4* e1 = group.edge1;
  const Float4* e2 = group.edge2;
  Float4 s[3] = {group.corner[0] - o[0], group.corner[1] - o[1], group.corner[2] - o[2]};
  Float4 q[3] = {s[1] * d[2] - s[2] * d[1], s[2] * d[0] - s[0] * d[2], s[0] * d[1] - s[1] * d[0]};
  Float4 a = e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2];
  Float4 b = e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2];
  Float4 n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  Float4 nd = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];

  Float4 sSize = magnitude(s[0]) + magnitude(s[1]) + magnitude(s[2]);
  Float4 e1Size = magnitude(e1[0]) + magnitude(e1[1]) + magnitude(e1[2]);
  Float4 e2Size = magnitude(e2[0]) + magnitude(e2[1]) + magnitude(e2[2]);
  Float4 sdError = kErrorFactor * sSize * ray.directionSize + kTiny;
  Float4 aError = e2Size * sdError + kTiny;
  Float4 bError = e1Size * sdError + kTiny;
  Float4 ndError = ray.directionSize * (kErrorFactor * e1Size * e2Size + kTiny) + kTiny;

  // With the sign of nd settled, u < 0, v < 0 and u + v > 1 read as comparisons of a and b,
  // turned by that sign, with |nd|.
  Float4 signedA = signedBy(a, nd);
  Float4 signedB = signedBy(b, nd);
  Float4 ndSize = magnitude(nd);
  Int4 miss = (ndSize > ndError) & ((signedA < -aError) | (signedB > bError + kVertexMargin * ndSize) |
                                     (signedA - signedB - ndSize > aError + bError + ndError));
  Int4 inLeaf = Int4{0, 1, 2, 3} < lanes;
  Int4 keep = ~miss & inLeaf;
  int kept = _mm_movemask_ps(reinterpret_cast<__m128>(keep));
  // Ids of different owners may meet: only the lane whose owner matches too is the one to skip.
  Int4 sameId = group.id == rc.skipId;
  for (int same = _mm_movemask_ps(reinterpret_cast<__m128>(sameId)) & kept; same != 0; same &= same - 1) {
    int lane = __builtin_ctz(static_cast<unsigned>(same));
    if (group.face[lane]->owner == rc.skipOwner) kept &= ~(1 << lane);
  }
  return kept;
}

// Tests the leaf's faces against the segment widened by a relative margin, shortening it at
// every hit, so an equally distant later face does not replace the hit. Answers 1 on a hit.
int testLeaf(const SDTreeLeafGroup* groups, int count, RaycastRecord& rc, const LeafRay& ray, double start,
             double end) {
  double segmentStart = std::max(rc.tMin, start * 0.99999);
  double segmentEnd = std::min(rc.hit.distance, end * 1.00001);
  rc.segmentStart = segmentStart;
  rc.segmentEnd = segmentEnd;
  int groupCount = (count + SDTreeLeafGroup::kLanes - 1) / SDTreeLeafGroup::kLanes;
  // The groups lie side by side: ask for all their cache lines before the first test waits.
  const char* bytes = reinterpret_cast<const char*>(groups);
  for (size_t offset = 0; offset < groupCount * sizeof(SDTreeLeafGroup); offset += 64)
    __builtin_prefetch(bytes + offset);
  int result = 0;
  for (int g = 0; g < groupCount; g++, count -= SDTreeLeafGroup::kLanes) {
    const SDTreeLeafGroup& group = groups[g];
    for (int lanes = candidateLanes(group, ray, rc, count); lanes != 0; lanes &= lanes - 1) {
      int lane = __builtin_ctz(static_cast<unsigned>(lanes));
      KUtils::Vector edge[3];
      for (int axis = 0; axis < 3; axis++) {
        edge[0][axis] = group.corner[axis][lane];
        edge[1][axis] = group.edge1[axis][lane];
        edge[2][axis] = group.edge2[axis][lane];
      }
      double t, u, v;
      if (!StaticTriangle::hit(edge, ray.exact, segmentStart, segmentEnd, t, u, v)) continue;
      segmentEnd = t;
      rc.segmentEnd = t;
      rc.hit.distance = t;
      rc.hit.primitive = group.face[lane];
      rc.hit.bary[0] = static_cast<float>(1.0 - u - v);
      rc.hit.bary[1] = static_cast<float>(u);
      rc.hit.bary[2] = static_cast<float>(v);
      rc.hit.id = group.id[lane];
      result = 1;
    }
  }
  return result;
}

}  // namespace

int SDTree::intersect(RaycastRecord& rc) const {
  if (!flatNodes_) return 0;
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

  LeafRay ray;
  ray.exact = {{rc.origin.x, rc.origin.y, rc.origin.z}, {rc.direction.x, rc.direction.y, rc.direction.z}};
  for (int axis = 0; axis < 3; axis++) {
    ray.origin[axis] = Float4{} + rc.origin[axis];
    ray.direction[axis] = Float4{} + rc.direction[axis];
  }
  ray.directionSize = magnitude(ray.direction[0]) + magnitude(ray.direction[1]) + magnitude(ray.direction[2]);
  // Per-ray values kept out of the record, which the leaf test writes.
  const double inverse[3] = {rc.invDirection[0], rc.invDirection[1], rc.invDirection[2]};
  const int sign[3] = {rc.dirSign[0], rc.dirSign[1], rc.dirSign[2]};
  assert(rc.threadIndex >= 0 && rc.threadIndex < static_cast<int>(stacks_.size()));
  SDTreeStackEntry* stack = stacks_[rc.threadIndex].get();
  int top = 0;
  const SDTreeFlatNode* nodes = flatNodes_.get();
  const SDTreeFlatNode* node = nodes;
  int result = 0;
  for (;;) {
    if (!node->isLeaf()) {
      int axis = node->axis();
      int near = sign[axis];
      double t = (node->split - ray.exact.origin[axis]) * inverse[axis];
      const SDTreeFlatNode* children = nodes + node->children();
      if ((t - end) * (t - start) > 0.0) {
        // Branches rather than a select: a predicted branch lets the next node's load start before
        // t is known.
        if (t < start)
          node = children + (1 - near);
        else
          node = children + near;
      } else {
        const SDTreeFlatNode* far = children + (1 - near);
        if (!far->isNull()) stack[top++] = SDTreeStackEntry{far, t, end};
        end = t;
        node = children + near;
      }
      continue;
    }
    if (!node->isNull()) {
      const SDTreeLeafGroup* groups = leafGroups_.get() + node->firstGroup;
      result |= testLeaf(groups, static_cast<int>(node->faceCount()), rc, ray, start, end);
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
