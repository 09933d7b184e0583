// What StaticMeshInfo derives from its host mesh besides the mesh itself: the smoothed vertex
// normals, the face adjacency with its area-weighted vertex normals, and the bump vectors of each
// map channel. The operations are StaticMeshInfo's own (meshnormals.cpp); this header holds the
// per-channel record and the tangent rule they share.
#pragma once

#include <atomic>
#include <vector>

#include "sobrane/vector.h"

// The bump vectors of one map channel, built on first request.
struct BumpVectorSlot {
  // Set, with release, once the channel has been examined; the vectors are complete when a
  // reader sees it with acquire.
  std::atomic<int> built{0};
  // One per map vertex of the channel: the averaged directions in object space in which u and v
  // grow, scaled by their rate. Empty when the channel has no map data.
  std::vector<KUtils::Vector> uVectors;
  std::vector<KUtils::Vector> vVectors;

  // Empties both arrays and clears built.
  void clear();
};

// The object-space directions U and V in which the first and second texture coordinates grow
// over the triangle p0 p1 p2 with coordinates t0 t1 t2. A near-singular mapping (|det| < 1e-12)
// takes each direction from one edge alone, or zero when neither edge changes the coordinate.
void faceTangents(const KUtils::Vector p[3], const KUtils::Vector t[3], KUtils::Vector& u, KUtils::Vector& v);
