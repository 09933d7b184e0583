/*
 * Grows strands on the source faces between two placed meshes and answers for their hits. init
 * generates the strands just to bound them; compile sets the faces up again through the same
 * setUpFace and keeps them, so bounds and strands agree. The placed meshes are held by pointer and
 * read in compile too, so they have to stay in place until then. A hit is traced back through the
 * owner links, from segment to strand to face, and shaded with the corners at the ray's time.
 */
#include "movingstrandgeometry.h"

#include "strandhitrecord.h"
#include "strandribbon.h"

#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>

using KUtils::MovingBox;
using KUtils::Vector;

namespace {

// A box that nothing was added to has its minimum above its maximum and fails. The negated
// comparison also turns away NaN bounds.
bool holdsPoints(const KUtils::Box &box) {
  for (int axis = 0; axis < 3; axis++)
    if (!(box.pmin[axis] <= box.pmax[axis])) return false;
  return true;
}

// Whether mesh1 has face f with the same vertices in range as mesh0: a second sample whose mesh
// differs is read only where it can be.
bool sameFace(const StaticMeshInfo &mesh0, const StaticMeshInfo &mesh1, int f) {
  if (!mesh1.mesh || f >= mesh1.mesh->getNumFaces()) return false;
  for (int c = 0; c < 3; c++)
    if (mesh0.getFaceVertIndex(f, c) >= mesh1.mesh->getNumVerts()) return false;
  return true;
}

}  // namespace

void MovingStrandGeometry::setUpFace(MovingStrandFace &face, int f) {
  Vector corners0[3], normals0[3], corners1[3], normals1[3];
  placeFace(*mesh0_, f, corners0, normals0);
  if (sameFace(*mesh0_->meshInfo, *mesh1_->meshInfo, f)) {
    placeFace(*mesh1_, f, corners1, normals1);
  } else {
    // With the first sample's corners at both ends the strands of this face stand still over the
    // interval.
    std::copy(corners0, corners0 + 3, corners1);
    std::copy(normals0, normals0 + 3, normals1);
  }
  // The strand count comes from the first sample's corners alone, so it cannot change within the
  // interval. The id is offset by firstFaceId(), which getSurfaceInfo takes off again to find the
  // source face.
  face.setup(strandCountOf(f, mesh0_->meshInfo->mesh->getNumFaces(), corners0), corners0, corners1, normals0, normals1,
             time0_, time1_, this, firstFaceId() + f);
}

void MovingStrandGeometry::init(const StaticTransformedMesh &mesh0, const StaticTransformedMesh &mesh1, float time0,
                                float time1, KUtils::SurfaceShader *surfaceShader,
                                KUtils::SurfaceProperties *surfaceProperties) {
  mesh0_ = &mesh0;
  mesh1_ = &mesh1;
  time0_ = time0;
  time1_ = time1;
  surfaceShader_ = surfaceShader;
  surfaceProperties_ = surfaceProperties;
  placement = &mesh0;
  faces_.reset();
  bindSource(mesh0, 72, -1);
  bounds_.init();
  const Mesh *mesh = mesh0.meshInfo->mesh;
  for (int f = 0; mesh && f < mesh->getNumFaces(); f++) {
    if (!isEligible(f)) continue;
    // A temporary that serves the bounds; the faces that stay are made in compile.
    MovingStrandFace face;
    setUpFace(face, f);
    MovingBox box;
    face.getBBox(box);
    // A face whose strands all fail to generate leaves both boxes empty and must not widen the
    // bounds; one with an empty time interval is left out too.
    if (!(box.t0 < box.t1) || (!holdsPoints(box.box[0]) && !holdsPoints(box.box[1]))) continue;
    bounds_.t0 = std::min(bounds_.t0, box.t0);
    bounds_.t1 = std::max(bounds_.t1, box.t1);
    bounds_.box[0] += box.box[0];
    bounds_.box[1] += box.box[1];
  }
}

Vector *MovingStrandGeometry::getGNormal(Vector *out, KUtils::RaycastRecord *rc) {
  // The segment that was hit can rebuild its shape at the ray's time, so it gives the normal.
  return rc->hit.primitive->getGNormal(out, rc);
}

Vector *MovingStrandGeometry::getNormal(Vector *out, KUtils::RaycastRecord *rc) {
  return rc->hit.primitive->getNormal(out, rc);
}

void MovingStrandGeometry::getSurfaceInfo(KUtils::RaycastRecord *rc, KUtils::IntersectionData *out) {
  // The hit primitive is a segment, its owner the strand and that one's owner the face; the cast
  // depends on compile having linked them so.
  const auto &face = *static_cast<const MovingStrandFace *>(rc->hit.primitive->owner->owner);
  // The moving segments leave the round strand's depth to the record.
  fillStrandHit(*rc, *this, face, face.id - firstFaceId(), surfaceShader_, this, surfaceProperties_, rc->hit.bary[2],
                *out);
  Vector corners[3];
  face.interpolateFaceCorners(rc->time, corners);
  setHitCorners(corners, *out);
}

void MovingStrandGeometry::splitBox(int code, float position, MovingBox &left, MovingBox &right) {
  // Cuts the stored bounds without looking at single strands, unlike the splits of faces, strands
  // and segments, which follow the edges of the strands.
  left = right = bounds_;
  closeSplit(code, position, left, right);
}

int MovingStrandGeometry::compile(KUtils::GeometryCollector *collector, int threadIndex) {
  return compileFaces(collector, threadIndex, *mesh0_->meshInfo, faces_,
                      [this](MovingStrandFace &face, int f) { setUpFace(face, f); });
}

int MovingStrandGeometry::releaseCompiled(KUtils::GeometryCollector *collector, int threadIndex) {
  return releaseFaces(collector, threadIndex, faces_);
}
