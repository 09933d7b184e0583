/*
 * Presents the strands of one placed mesh to the ray server as a single primitive and turns hits
 * on their segments into hit records. init grows the strands of each eligible face through a
 * temporary face, only to measure the bounds; compile later sets up the kept faces through the
 * same setUpFace, so both work from the same corners, counts and ids. Changing the parameters
 * after init would leave the bounds stale, as nothing else computes them.
 */
#include "staticstrandgeometry.h"

#include "strandhitrecord.h"
#include "strandribbon.h"

#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/raycastrecord.h"

using KUtils::Box;
using KUtils::Vector;

void StaticStrandGeometry::setUpFace(StaticStrandFace &face, int f) {
  Vector corners[3], normals[3];
  placeFace(*sourceMesh_, f, corners, normals);
  face.setup(strandCountOf(f, sourceMesh_->meshInfo->mesh->getNumFaces(), corners), corners, normals, this,
             firstFaceId() + f);
}

void StaticStrandGeometry::init(const StaticTransformedMesh &sourceMesh, KUtils::SurfaceShader *surfaceShader,
                                KUtils::SurfaceProperties *surfaceProperties, KUtils::DefaultShadeData *shadeData) {
  sourceMesh_ = &sourceMesh;
  surfaceShader_ = surfaceShader;
  surfaceProperties_ = surfaceProperties;
  shadeData_ = shadeData;
  faces_.reset();
  // 36 bytes per knot hold a position, an s and a t vector of three floats each, the layout
  // StaticStrandFace::compile writes.
  bindSource(sourceMesh, 36, -1);
  bounds_.init();
  const Mesh *mesh = sourceMesh.meshInfo->mesh;
  for (int f = 0; mesh && f < mesh->getNumFaces(); f++) {
    if (!isEligible(f)) continue;
    StaticStrandFace face;
    setUpFace(face, f);
    Box box;
    face.getBBox(box);
    if (!box.isEmpty()) bounds_ += box;
  }
}

Vector *StaticStrandGeometry::getGNormal(Vector *out, KUtils::RaycastRecord *rc) {
  return rc->hit.primitive->getGNormal(out, rc);
}

Vector *StaticStrandGeometry::getNormal(Vector *out, KUtils::RaycastRecord *rc) {
  return rc->hit.primitive->getNormal(out, rc);
}

void StaticStrandGeometry::getSurfaceInfo(KUtils::RaycastRecord *rc, KUtils::IntersectionData *out) {
  // The hit primitive is a segment, its owner the strand and that one's owner the face. Face ids
  // start at firstFaceId(), so with a first id of 100, id 107 is source face 7.
  const auto &face = *static_cast<const StaticStrandFace *>(rc->hit.primitive->owner->owner);
  fillStrandHit(*rc, *this, face, face.id - firstFaceId(), surfaceShader_, shadeData_, surfaceProperties_, 0.0, *out);
  setHitCorners(face.corners, *out);
}

void StaticStrandGeometry::splitBox(int axis, float position, Box &left, Box &right) {
  left = right = bounds_;
  closeSplit(axis, position, left, right);
}

int StaticStrandGeometry::compile(KUtils::GeometryCollector *collector, int threadIndex) {
  return compileFaces(collector, threadIndex, *sourceMesh_->meshInfo, faces_,
                      [this](StaticStrandFace &face, int f) { setUpFace(face, f); });
}

int StaticStrandGeometry::releaseCompiled(KUtils::GeometryCollector *collector, int threadIndex) {
  return releaseFaces(collector, threadIndex, faces_);
}
