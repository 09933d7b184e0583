/*
 * Lets rays meet a mesh whose node moves during the frame, one voxel and one time step at a time.
 * The set's init turns the node transforms into per-sample matrices, times and a bounding box; its
 * compile then adds a primitive per geometry voxel and step. Compiling such a primitive loads the
 * voxel and adds the inner primitive that tests rays in object space. These primitives read the
 * set's per-sample arrays, so init must come before compile, and freeData after the last ray.
 */
#include "proxy/movingproxyvoxels.h"

#include "geometry/movingrendermesh.h"
#include "proxy/meshvoxelsource.h"
#include "proxy/proxyvoxelgeometry.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>

using KUtils::Box;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

Vector hitBary(const RaycastRecord& rc) { return Vector(rc.hit.bary[0], rc.hit.bary[1], rc.hit.bary[2]); }

// The position at time t is bounded by box[0] + t * box[1]. Times run from 0 to 1, and for t >= 0
// the two separate unions still enclose both inputs.
void unite(MovingBox& into, const MovingBox& other) {
  into.t0 = std::min(into.t0, other.t0);
  into.t1 = std::max(into.t1, other.t1);
  for (int b = 0; b < 2; b++) into.box[b] += other.box[b];
}

}  // namespace

void MovingVoxelTreePrimitive::getBBox(MovingBox& out) { out = voxelPrimitive->movingBox; }

void MovingVoxelTreePrimitive::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  cutMovingBox(voxelPrimitive->movingBox, code, value, below, above);
}

int MovingVoxelTreePrimitive::intersect(RaycastRecord* rc) {
  const int j = voxelPrimitive->interval;
  const float f = set->fraction(rc->time, j);
  if (f < 0.0f || f > 1.0f) return 0;
  const KUtils::Transform& start = set->toObject[j];
  const KUtils::Transform& end = set->toObject[j + 1];
  // The direction is not normalised, so origin + t * direction is the blend of both object-space
  // images of the world point at the same t.
  const Vector origin = start.transformPoint(rc->origin) * (1.0f - f) + end.transformPoint(rc->origin) * f;
  const Vector direction =
      start.transformVector(rc->direction) * (1.0f - f) + end.transformVector(rc->direction) * f;
  return intersectVoxelTree(*voxelPrimitive->voxel, *rc, origin, direction, id, owner, this);
}

void MovingProxyVoxel::init(MovingProxyVoxels& owningSet, int index, int j) {
  set = &owningSet;
  voxel = nullptr;
  innerId = -1;
  interval = j;
  movingBox = set->voxelBox(index, j);
}

void MovingProxyVoxel::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  cutMovingBox(movingBox, code, value, below, above);
}

Vector* MovingProxyVoxel::getGNormal(Vector* out, RaycastRecord* rc) {
  const float f = set->fraction(rc->time, interval);
  const Vector n = getGNormal(rc->hit.faceIndex);
  *out = (n * set->normalMatrices[interval]) * (1.0f - f) + (n * set->normalMatrices[interval + 1]) * f;
  return out;
}

Vector* MovingProxyVoxel::getNormal(Vector* out, RaycastRecord* rc) {
  const float f = set->fraction(rc->time, interval);
  const Vector n = getSmoothNormal(rc->hit.faceIndex, hitBary(*rc));
  *out = (n * set->normalMatrices[interval]) * (1.0f - f) + (n * set->normalMatrices[interval + 1]) * f;
  return out;
}

KUtils::Transform MovingProxyVoxel::objectToWorld(float time) const {
  const float f = std::clamp(set->fraction(time, interval), 0.0f, 1.0f);
  const KUtils::Transform& a = set->toWorld[interval];
  const KUtils::Transform& b = set->toWorld[interval + 1];
  KUtils::Transform blended;
  for (int r = 0; r < 3; r++) blended.m[r] = a.m[r] * (1.0f - f) + b.m[r] * f;
  blended.offs = a.offs * (1.0f - f) + b.offs * f;
  return blended;
}

int MovingProxyVoxel::compile(KUtils::GeometryCollector* collector, int threadIndex) {
  inner.voxelPrimitive = this;
  inner.set = set;
  // Undoes the numbering of the set's compile: with 5 voxels and first id 100, voxel 3 of step 2
  // has id 113, and 13 % 5 gives 3 again.
  return compileVoxel(set->loader, (id - set->firstId) % set->voxelCount, inner, collector, threadIndex);
}

int MovingProxyVoxel::releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) {
  return releaseVoxel(set->loader, inner, collector, threadIndex);
}

void MovingProxyVoxels::init(MeshVoxelSource* source, int sampleCount, const KUtils::Transform* sampleTransforms,
                             KUtils::ThreadManager* threads, KUtils::GeometryGenerator* owner) {
  loader.source = source;
  loader.threads = threads;
  shadingOwner = owner;
  voxelCount = source->getNumVoxels();
  firstId = -1;
  box.init();
  // The loop below appends, so the arrays have to be empty first; with fewer than two samples they
  // stay empty and samples stays 0.
  freeData();
  if (sampleCount < 2) return;
  samples = sampleCount;
  toWorld.assign(sampleTransforms, sampleTransforms + samples);
  const bool mirrored = toWorld[0].m.determinant() < 0.0f;
  for (int s = 0; s < samples; s++) {
    toObject.push_back(toWorld[s].inverse());
    KUtils::Matrix normals = cofactorMatrix(toWorld[s].m);
    // A cofactor matrix is the determinant times the inverse transpose, so a negative determinant
    // would turn the normals inside out. One decision, taken from the first sample, serves every
    // sample.
    if (mirrored)
      for (Vector& row : normals.m) row = -row;
    normalMatrices.push_back(normals);
    times.push_back(static_cast<float>(s) / static_cast<float>(samples - 1));
  }
  for (int i = 0; i < voxelCount; i++) {
    if (!(source->getVoxelFlags(i) & meshVoxelGeometry)) continue;
    for (int j = 0; j + 1 < samples; j++) unite(box, voxelBox(i, j));
  }
}

void MovingProxyVoxels::freeData() {
  toWorld.clear();
  toObject.clear();
  normalMatrices.clear();
  times.clear();
  samples = 0;
}

MovingBox MovingProxyVoxels::voxelBox(int index, int j) const {
  MovingBox moving;
  Box fileBox;
  loader.source->getVoxelBBox(fileBox, index);
  if (fileBox.isEmpty()) return moving;
  const float t0 = times[j], t1 = times[j + 1];
  moving.t0 = t0;
  moving.t1 = t1;
  for (int c = 0; c < 8; c++) {
    const Vector p((c & 1) ? fileBox.pmax.x : fileBox.pmin.x, (c & 2) ? fileBox.pmax.y : fileBox.pmin.y,
                   (c & 4) ? fileBox.pmax.z : fileBox.pmin.z);
    const Vector p0 = toWorld[j].transformPoint(p);
    const Vector p1 = toWorld[j + 1].transformPoint(p);
    // Each corner moves in a straight line over the step. If its x goes from 3 at t0 = 0.5 to 5 at
    // t1 = 1, the velocity is 4 and the position at time 0 is 3 - 4 * 0.5 = 1; at time 1 that
    // gives 5 again.
    const Vector velocity = (p1 - p0) * (1.0f / (t1 - t0));
    moving.box[0] += p0 - velocity * t0;
    moving.box[1] += velocity;
  }
  return moving;
}

void MovingProxyVoxels::getSurfaceInfo(RaycastRecord* rc, KUtils::IntersectionData* out) {
  if (shadingOwner) shadingOwner->getSurfaceInfo(rc, out);
}

void MovingProxyVoxels::splitBox(int code, float value, MovingBox& below, MovingBox& above) {
  cutMovingBox(box, code, value, below, above);
}

int MovingProxyVoxels::compile(KUtils::GeometryCollector* collector, int threadIndex) {
  const int steps = std::max(samples - 1, 0);
  // Has room for every voxel and step from the start, because the collector is handed the address
  // of each element, which must not move before releaseCompiled.
  primitives = std::make_unique<MovingProxyVoxel[]>(static_cast<size_t>(steps) * static_cast<size_t>(voxelCount));
  made = 0;
  if (firstId == -1) firstId = collector->reserveIds(steps * voxelCount);
  for (int i = 0; i < voxelCount; i++) {
    if (!(loader.source->getVoxelFlags(i) & meshVoxelGeometry)) continue;
    for (int j = 0; j < steps; j++) {
      MovingProxyVoxel& primitive = primitives[made++];
      primitive.init(*this, i, j);
      // Elements are packed but ids are not: a voxel without geometry leaves its ids unused, so id
      // - firstId is no index into primitives.
      collector->add(threadIndex, &primitive, this, firstId + i + j * voxelCount);
    }
  }
  arrayBytes = steps * voxelCount * static_cast<int>(sizeof(MovingProxyVoxel));
  return arrayBytes;
}

int MovingProxyVoxels::releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) {
  for (int i = 0; i < made; i++) collector->releasePrimitive(threadIndex, &primitives[i]);
  primitives.reset();
  made = 0;
  return arrayBytes;
}
