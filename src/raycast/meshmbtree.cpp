/*
 * Builds a tree over the faces of a mesh that deforms between two samples, and tests rays against
 * it at a fraction f of that interval. collectFaces must run before build, which asks faceMotion
 * for the corners at both ends. The tree keeps face indices only, and each ray test interpolates
 * the corners again from the two meshes, so both must outlive the tree with their vertices
 * unchanged.
 */
#include "raycast/meshmbtree.h"

#include "host/mesh.h"
#include "raycast/mbtreewalk.h"
#include "raycast/meshsdtree.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>
#include <cmath>

using KUtils::GeometryGenerator;
using KUtils::RaycastRecord;
using KUtils::ThreadManager;
using KUtils::Vector;

namespace {

Vector toVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

// Corner indices are read from the first mesh for both samples, so equal vertex counts keep them
// inside the next mesh's vertex array.
bool sameTopology(const Mesh* mesh, const Mesh* next) {
  return mesh && next && next->numVerts == mesh->numVerts && next->numFaces == mesh->numFaces;
}

Point3 lerp(const Point3& a, const Point3& b, float f) {
  return Point3(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f);
}

}  // namespace

MeshMBTree::MeshMBTree(const Mesh* mesh, const Mesh* nextMesh, const MBTreeSettings& settings)
    : MBTreeBase(settings, 0.0f), mesh_(mesh), endMesh_(sameTopology(mesh, nextMesh) ? nextMesh : mesh) {}

void MeshMBTree::collectFaces() {
  if (!mesh_) return;
  for (int f = 0; f < mesh_->numFaces; f++) {
    const Face& face = mesh_->faces[f];
    if (face.flags & FACE_HIDDEN) continue;
    float startArea = MeshSDTree::doubledArea(*mesh_, face);
    float endArea = MeshSDTree::doubledArea(*endMesh_, face);
    if (!std::isfinite(startArea) || !std::isfinite(endArea)) continue;
    // A face is dropped only when it is degenerate at both ends: one that starts as a point and
    // opens up later can still be hit in between.
    if (startArea < 1e-12f && endArea < 1e-12f) continue;
    *faces.newElementLocked() = f;
  }
}

void MeshMBTree::faceMotion(const int& face, Vector start[3], Vector end[3], float& t0, float& t1) const {
  const DWORD* v = mesh_->faces[face].v;
  for (int k = 0; k < 3; k++) {
    start[k] = toVector(mesh_->verts[v[k]]);
    end[k] = toVector(endMesh_->verts[v[k]]);
  }
  t0 = 0.0f;
  t1 = 1.0f;
}

void MeshMBTree::build(ThreadManager* threads) { buildTree(nullptr, threads); }

int MeshMBTree::memoryUsage() const {
  return static_cast<int>(storeBytes(faces, 4) + storeBytes(nodes, 28) + storeBytes(leaves, 4));
}

int MeshMBTree::intersect(RaycastRecord& rc, int id, const GeometryGenerator* owner, float f) const {
  // The product is positive only outside [0, 1]: f = 1.5 gives 0.75 and is refused, while 0 and 1
  // give 0 and pass.
  if (!root || f * (f - 1.0f) > 0.0f) return 0;
  MBTreeRay ray = mbTreeRayOf(rc);
  double start = rc.tMin;
  double end = rc.tMax;
  clipToBox(ray, rootCell.lo, rootCell.hi, start, end);
  if (start > end) return 0;

  const bool skipsHere = rc.skipOwner == owner;
  auto testLeaf = [this, &rc, id, skipsHere, f](const MBTreeLeafOf<int>& leaf, double entry, double exit) {
    double segmentStart = std::max(entry * leafEntryFactor, rc.tMin);
    // rc.tMax already holds the nearest hit of earlier leaves, so widening the exit cannot let in
    // a farther face.
    double segmentEnd = std::min(exit * leafExitFactor, rc.tMax);
    int result = 0;
    for (int i = 0; i < leaf.count; i++) {
      int face = *leaf.faces[i];
      int hitId = (id << 16) ^ face;
      if (skipsHere && hitId == rc.skipId) continue;
      const DWORD* v = mesh_->faces[face].v;
      Point3 corners[3];
      for (int k = 0; k < 3; k++) corners[k] = lerp(mesh_->verts[v[k]], endMesh_->verts[v[k]], f);
      double t, u, w;
      if (!MeshSDTree::hitFace(rc, corners[0], corners[1], corners[2], segmentStart, segmentEnd, t, u, w)) continue;
      segmentEnd = t;
      MeshSDTree::recordHit(rc, t, u, w, face, hitId);
      result = 1;
    }
    return result;
  };
  int visits = 0;
  // The walk reads rc.tMax by reference as its closest hit; recordHit shortens it, which ends the
  // walk before cells that begin beyond the hit.
  return walkMBTree<int>(root, ray, f, start, end, rc.tMax, visits, testLeaf);
}
