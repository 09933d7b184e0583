/*
 * Does the geometry work for a single voxel: it carries boxes and normals into the world, sends
 * rays through the voxel's tree and reads points and normals of a hit face from its channels. The
 * functions keep no state between calls. Face answers stay in object space; a caller multiplies
 * normals by the result of proxyNormalMatrix to get world directions and normalises them itself.
 */
#include "proxy/proxyvoxelgeometry.h"

#include "proxy/meshvoxel.h"
#include "proxy/voxelchannel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

using KUtils::Box;
using KUtils::Matrix;
using KUtils::RaycastRecord;
using KUtils::Transform;
using KUtils::Vector;

namespace {

// Nothing is bounds-checked here, so the face and its vertex indices must already be known to be
// valid.
Vector corner(const MeshVoxel& voxel, int face, int k) {
  const float* p = voxel.getVertices() + 3 * static_cast<size_t>(voxel.getFaces()[3 * static_cast<size_t>(face) + k]);
  return Vector(p[0], p[1], p[2]);
}

// Three floats per element with the element's index bounded by the channel's count; null when
// the channel cannot answer it.
const float* element3(const VoxelChannel* channel, int32_t index) {
  if (channel == nullptr || channel->data == nullptr || channel->elementSize != 12 || index < 0 ||
      static_cast<uint32_t>(index) >= channel->elementCount)
    return nullptr;
  return static_cast<const float*>(channel->data) + 3 * static_cast<size_t>(index);
}

}  // namespace

Matrix cofactorMatrix(const Matrix& m) {
  double a[3][3];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) a[r][c] = m[r][c];
  Matrix out;
  for (int r = 0; r < 3; r++) {
    // Taking the next two rows and columns cyclically gives each cofactor its sign without a
    // separate factor. For r = 0, c = 1 the result is a12 * a20 - a10 * a22, the minor already
    // negated.
    const int r1 = (r + 1) % 3, r2 = (r + 2) % 3;
    for (int c = 0; c < 3; c++) {
      const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      out[r][c] = static_cast<float>(a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]);
    }
  }
  return out;
}

// Cofactors need no division, so a singular matrix still gives a result where an inverse would not
// exist. A scale of (-1, 1, 1) has cofactors (1, -1, -1) and determinant -1; the negation gives
// (-1, 1, 1), so a normal along z keeps its side.
Matrix proxyNormalMatrix(const Matrix& m) {
  Matrix normals = cofactorMatrix(m);
  if (m.determinant() < 0.0f)
    for (Vector& row : normals.m) row = -row;
  return normals;
}

Box placedVoxelBox(const Box& box, const Transform& placement) {
  Box placed;
  if (box.isEmpty()) return placed;
  // The bits of c pick max or min per axis: c = 5 takes max x, min y, max z. All eight are needed
  // because a rotation can make any corner the extreme one.
  for (int c = 0; c < 8; c++) {
    const Vector p((c & 1) ? box.pmax.x : box.pmin.x, (c & 2) ? box.pmax.y : box.pmin.y,
                   (c & 4) ? box.pmax.z : box.pmin.z);
    placed += placement.transformPoint(p);
  }
  return placed;
}

int intersectVoxelTree(const MeshVoxel& voxel, RaycastRecord& rc, const Vector& origin, const Vector& direction,
                       int id, const KUtils::GeometryGenerator* owner, KUtils::GeometryGenerator* hitPrimitive) {
  const VoxelSDTree* tree = voxel.getTree();
  if (tree == nullptr) return 0;
  RaycastRecord local = rc;
  // The direction is used at the length given. Carried over by the same affine transform as the
  // origin, it makes t mean the same point in both spaces, so rc's limits and distances hold here
  // too.
  local.origin = origin;
  local.direction = direction;
  for (int axis = 2; axis >= 0; axis--) {
    const float d = direction[axis];
    local.dirSign[axis] = d > 0.0f ? 0 : 1;
    // Tiny components get a large finite inverse instead of infinity. An exact zero takes -1e18,
    // which agrees with its dirSign of 1.
    if (std::fabs(d) >= 1e-18f)
      local.invDirection[axis] = 1.0 / d;
    else
      local.invDirection[axis] = d > 0.0f ? 1e18 : -1e18;
  }
  local.tMax = std::min(rc.tMax, rc.hit.distance);
  if (!tree->intersect(local, id, owner)) return 0;
  // rc changes only on a hit. The primitive is set after the copy, which would otherwise overwrite
  // it.
  rc.hit = local.hit;
  rc.hit.primitive = hitPrimitive;
  return 1;
}

Vector voxelGNormal(const MeshVoxel& voxel, int face) {
  const Vector c0 = corner(voxel, face, 0);
  const Vector n = (corner(voxel, face, 1) - c0) ^ (corner(voxel, face, 2) - c0);
  const VoxelInfo* info = voxel.getInfo();
  return info != nullptr && info->mirrored != 0 ? -n : n;
}

Vector voxelSmoothNormal(const MeshVoxel& voxel, int face, const Vector& bary) {
  const VoxelChannel* faces = voxel.findChannel(voxelChannelNormalFaces);
  const VoxelChannel* normals = voxel.findChannel(voxelChannelNormals);
  if (faces == nullptr || faces->data == nullptr || faces->elementSize != 12 || face < 0 ||
      static_cast<uint32_t>(face) >= faces->elementCount)
    return voxelGNormal(voxel, face);
  const int32_t* indices = static_cast<const int32_t*>(faces->data) + 3 * static_cast<size_t>(face);
  const float* n[3];
  // One unusable index drops the blend for the whole face, so stored and geometric normals are
  // never mixed.
  for (int k = 0; k < 3; k++)
    if ((n[k] = element3(normals, indices[k])) == nullptr) return voxelGNormal(voxel, face);
  const float w[3] = {bary.x, bary.y, bary.z};
  Vector sum(0.0f, 0.0f, 0.0f);
  for (int k = 0; k < 3; k++) sum += Vector(n[k][0], n[k][1], n[k][2]) * w[k];
  return sum;
}

Vector voxelPoint(const MeshVoxel& voxel, int face, const Vector& bary) {
  return corner(voxel, face, 0) * bary.x + corner(voxel, face, 1) * bary.y + corner(voxel, face, 2) * bary.z;
}
