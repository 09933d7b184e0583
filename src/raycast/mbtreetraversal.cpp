/*
 * Finds the nearest hit of one ray in the tree of moving triangles, at the ray's own time. The
 * ray's segment is first clipped to the root cell, then the shared walk visits the leaves front to
 * back and hands each one to testLeaf. An accepted hit shortens rc.hit.distance, which limits the
 * later leaves and ends the walk.
 */
#include "raycast/mbtree.h"

#include "raycast/mbtreewalk.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>

using KUtils::RaycastRecord;

int MBTree::intersect(RaycastRecord& rc) const {
  if (!root) return 0;
  MBTreeRay ray = mbTreeRayOf(rc);
  double start = rc.tMin;
  double end = std::min(rc.tMax, rc.hit.distance);
  clipToBox(ray, rootCell.lo, rootCell.hi, start, end);
  rc.segmentStart = start;
  rc.segmentEnd = end;
  // The slack lets through a segment whose ends cross by rounding alone: with end 10, a start of
  // 10.000009 still goes on.
  if (start > end * 1.0000009536743164) return 0;

  // The leaves test the faces where they are at the ray's time, from the unshifted origin.
  const TriangleRay triangleRay = {{rc.origin.x, rc.origin.y, rc.origin.z},
                                   {rc.direction.x, rc.direction.y, rc.direction.z}};
  const float time = rc.time;
  auto testLeaf = [&rc, &triangleRay, time](const MBTreeLeafOf<MovingTriangle>& leaf, double entry, double exit) {
    double segmentStart = std::max(rc.tMin, entry * 0.99999);
    double segmentEnd = std::min(rc.hit.distance, exit * 1.00001);
    rc.segmentStart = segmentStart;
    rc.segmentEnd = segmentEnd;
    int result = 0;
    for (int i = 0; i < leaf.count; i++) {
      MovingTriangle* face = leaf.faces[i];
      double t, u, v;
      if ((face->id == rc.skipId && face->owner == rc.skipOwner) || !face->hit(triangleRay, time, segmentStart, segmentEnd, t, u, v)) continue;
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
  };
  // rc.hit.distance is passed by reference, so the walk sees every hit testLeaf stores.
  return walkMBTree<MovingTriangle>(root, ray, time, start, end, rc.hit.distance, rc.hit.nodeVisits, testLeaf);
}
