/*
 * Picks the usable triangles of an indexed mesh for a static tree and tests rays against them. The
 * tree stores bare face indices, so each corner lookup goes back to the borrowed vertex and face
 * arrays. collectFaces does the range check once; the corner lookup and the ray test rely on it
 * and read without checking again.
 */
#include "proxy/voxelsdtree.h"

#include <cmath>
#include <cstddef>

#include "host/mesh.h"
#include "raycast/meshsdtree.h"
#include "sobrane/raycastrecord.h"

using KUtils::GeometryGenerator;
using KUtils::RaycastRecord;
using KUtils::Vector;

// A null array gets a count of zero, so collectFaces then appends nothing.
VoxelSDTree::VoxelSDTree(const float* vertices, int vertexCount, const int32_t* faces, int faceCount)
    : ObjectSDTree(SDTreeSettings{.blockSize = 1000}),
      vertices_(vertices),
      vertexCount_(vertices ? vertexCount : 0),
      faces_(faces),
      faceCount_(faces ? faceCount : 0) {}

void VoxelSDTree::collectFaces() {
  for (int f = 0; f < faceCount_; f++) {
    const int32_t* v = faces_ + 3 * static_cast<size_t>(f);
    bool inside = true;
    for (int k = 0; k < 3; k++) inside = inside && v[k] >= 0 && v[k] < vertexCount_;
    if (!inside) continue;
    // Edges and cross product are formed in long double, so that small differences between float
    // corners survive.
    long double e[2][3];
    for (int k = 0; k < 2; k++)
      for (int axis = 0; axis < 3; axis++)
        e[k][axis] = static_cast<long double>(vertices_[3 * static_cast<size_t>(v[k + 1]) + axis]) -
                       vertices_[3 * static_cast<size_t>(v[0]) + axis];
    const long double cx = e[0][1] * e[1][2] - e[0][2] * e[1][1];
    const long double cy = e[0][2] * e[1][0] - e[0][0] * e[1][2];
    const long double cz = e[0][0] * e[1][1] - e[0][1] * e[1][0];
    const long double length = std::sqrt(cx * cx + cy * cy + cz * cz);
    // Corners (0,0,0), (1,0,0), (0,1,0) give length 1 and are kept; with (2,0,0) as the third the
    // length is 0 and the face is dropped. NaN or infinite coordinates fail the isfinite test.
    if (!std::isfinite(length) || length < 1e-12L) continue;
    *faces.newElement() = f;
  }
}

void VoxelSDTree::faceCorners(const int& face, Vector corners[3]) const {
  for (int k = 0; k < 3; k++) {
    const float* p = vertices_ + 3 * static_cast<size_t>(faces_[3 * static_cast<size_t>(face) + k]);
    corners[k] = Vector(p[0], p[1], p[2]);
  }
}

int VoxelSDTree::intersect(RaycastRecord& rc, int id, const GeometryGenerator* owner) const {
  // Hit ids are compared only for the same owner, since another object's face may carry an equal
  // id.
  const bool skipsHere = rc.skipOwner == owner;
  return intersectFaces(rc, [&](int face, double segmentStart, double segmentEnd) {
    // For id 2 and face 5 this is 131072 XOR 5 = 131077.
    int hitId = (id << 16) ^ face;
    if (skipsHere && hitId == rc.skipId) return false;
    const int32_t* v = faces_ + 3 * static_cast<size_t>(face);
    const auto corner = [this](int32_t index) {
      const float* p = vertices_ + 3 * static_cast<size_t>(index);
      return Point3(p[0], p[1], p[2]);
    };
    double t, u, w;
    if (!MeshSDTree::hitFace(rc, corner(v[0]), corner(v[1]), corner(v[2]), segmentStart, segmentEnd, t, u, w))
      return false;
    MeshSDTree::recordHit(rc, t, u, w, face, hitId);
    return true;
  });
}
