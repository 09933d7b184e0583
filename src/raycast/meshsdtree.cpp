/*
 * Tests rays against the faces of a mesh that does not move, and holds the triangle test and hit
 * recording that the motion-blur mesh tree uses too. collectFaces lists the usable faces by index,
 * and intersect looks up their vertices in the mesh at each test, so the mesh must outlive the
 * tree. A hit goes from hitFace through recordHit into the ray record.
 */
#include "raycast/meshsdtree.h"

#include <cmath>

#include "host/mesh.h"
#include "sobrane/raycastrecord.h"

using KUtils::GeometryGenerator;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

Vector toVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

}  // namespace

MeshSDTree::MeshSDTree(const Mesh* mesh, const SDTreeSettings& settings) : ObjectSDTree(settings), mesh_(mesh) {}

void MeshSDTree::collectFaces() {
  if (!mesh_) return;
  for (int f = 0; f < mesh_->numFaces; f++) {
    const Face& face = mesh_->faces[f];
    if (face.flags & FACE_HIDDEN) continue;
    float area = doubledArea(*mesh_, face);
    // The finite test must stand on its own, because a NaN area compares false with the threshold
    // and would be kept.
    if (!std::isfinite(area) || area < 1e-12f) continue;
    *faces.newElement() = f;
  }
}

float MeshSDTree::doubledArea(const Mesh& mesh, const Face& face) {
  Vector p0 = toVector(mesh.verts[face.v[0]]);
  return ((toVector(mesh.verts[face.v[1]]) - p0) ^ (toVector(mesh.verts[face.v[2]]) - p0)).length();
}

void MeshSDTree::faceCorners(const int& face, Vector corners[3]) const {
  const DWORD* v = mesh_->faces[face].v;
  Vector p0 = toVector(mesh_->verts[v[0]]);
  corners[0] = p0;
  corners[1] = p0 + (toVector(mesh_->verts[v[1]]) - p0);
  corners[2] = p0 + (toVector(mesh_->verts[v[2]]) - p0);
}

void MeshSDTree::recordHit(RaycastRecord& rc, double t, double u, double v, int face, int hitId) {
  // Shortening tMax along with the hit distance makes it the limit for whatever is tested next
  // with this record.
  rc.tMax = t;
  rc.hit.distance = t;
  rc.hit.bary[0] = static_cast<float>(1.0 - u - v);
  rc.hit.bary[1] = static_cast<float>(u);
  rc.hit.bary[2] = static_cast<float>(v);
  rc.hit.faceIndex = face;
  rc.hit.id = hitId;
}

bool MeshSDTree::hitFace(const RaycastRecord& rc, const Point3& p0, const Point3& p1, const Point3& p2, double tMin,
                         double tMax, double& t, double& u, double& v) {
  const double e1[3] = {static_cast<double>(p1.x) - p0.x, static_cast<double>(p1.y) - p0.y,
                        static_cast<double>(p1.z) - p0.z};
  const double e2[3] = {static_cast<double>(p2.x) - p0.x, static_cast<double>(p2.y) - p0.y,
                        static_cast<double>(p2.z) - p0.z};
  const double d[3] = {rc.direction.x, rc.direction.y, rc.direction.z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  double den = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
  // Also catches a triangle without area, whose normal is zero, before the divisions below.
  if (den == 0.0) return false;
  const double s[3] = {static_cast<double>(p0.x) - rc.origin.x, static_cast<double>(p0.y) - rc.origin.y,
                       static_cast<double>(p0.z) - rc.origin.z};
  double num = n[0] * s[0] + n[1] * s[1] + n[2] * s[2];
  // Tests t = num / den against the range without dividing; the product has the same sign
  // whichever way the face points. With den -2, num -6 and range [1, 5] it is 4 * -4 = -16, so t =
  // 3 is accepted. The negated form also rejects NaN.
  if (!((num - den * tMax) * (num - den * tMin) <= 0.0)) return false;
  const double q[3] = {s[1] * d[2] - s[2] * d[1], s[2] * d[0] - s[0] * d[2], s[0] * d[1] - s[1] * d[0]};
  u = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / den;
  // Holds just for u in [0, 1]: 1.2 fails as 1.44 > 1.2, and -0.1 fails as 0.01 > -0.1.
  if (!(u * u <= u)) return false;
  v = -(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) / den;
  // Needs v between 0 and 1 - u: with u = 0.25, v = 0.5 gives -0.125 and passes, v = 0.8 gives
  // 0.04 and fails.
  if (!((v - 1.0 + u) * v <= 0.0)) return false;
  t = num / den;
  return true;
}

int MeshSDTree::intersect(RaycastRecord& rc, int id, const GeometryGenerator* owner) const {
  const bool skipsHere = rc.skipOwner == owner;
  return intersectFaces(rc, [&](int face, double segmentStart, double segmentEnd) {
    // For id 3 and face 5 this is 196608 XOR 5 = 196613; a face index below 65536 leaves id intact
    // in the upper bits.
    int hitId = (id << 16) ^ face;
    if (skipsHere && hitId == rc.skipId) return false;
    const DWORD* v = mesh_->faces[face].v;
    double t, u, w;
    if (!hitFace(rc, mesh_->verts[v[0]], mesh_->verts[v[1]], mesh_->verts[v[2]], segmentStart, segmentEnd, t, u, w))
      return false;
    recordHit(rc, t, u, w, face, hitId);
    return true;
  });
}
