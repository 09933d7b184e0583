/*
 * Places a node's voxels under one fixed transform and loads each when its primitive is compiled.
 * There are three levels: the set adds a primitive per voxel with geometry, and each of those adds
 * an inner primitive that sends rays through the voxel's tree. init must come first, as it
 * supplies the source, the placement and the world box that compile and the ray tests build on.
 * Surface requests go on to the shading owner given to init.
 */
#include "proxy/staticproxyvoxels.h"

#include "geometry/fixedrendermesh.h"
#include "proxy/meshvoxelsource.h"
#include "proxy/proxyvoxelgeometry.h"
#include "sobrane/raycastrecord.h"

#include <cstddef>

using KUtils::Box;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

Vector hitBary(const RaycastRecord& rc) { return Vector(rc.hit.bary[0], rc.hit.bary[1], rc.hit.bary[2]); }

}  // namespace

void VoxelTreePrimitive::getBBox(Box& out) { out = voxelPrimitive->worldBox; }

void VoxelTreePrimitive::splitBox(int code, float value, Box& below, Box& above) {
  cutBox(voxelPrimitive->worldBox, code, value, below, above);
}

int VoxelTreePrimitive::intersect(RaycastRecord* rc) {
  // The ray goes into object space by the inverse stored at compile. Passing this as the hit
  // primitive lets shading get back to the voxel primitive through its owner.
  return intersectVoxelTree(*voxelPrimitive->voxel, *rc, toObject.transformPoint(rc->origin),
                            toObject.transformVector(rc->direction), id, owner, this);
}

void StaticProxyVoxel::init(StaticProxyVoxels& owningSet, int index) {
  set = &owningSet;
  voxel = nullptr;
  // The set makes new primitives at each compile, so an inner id lasts only as long as this
  // primitive does.
  innerId = -1;
  Box box;
  worldBox = placedVoxelBox(set->loader.source->getVoxelBBox(box, index), set->toWorld);
}

void StaticProxyVoxel::splitBox(int code, float value, Box& below, Box& above) {
  cutBox(worldBox, code, value, below, above);
}

// The result keeps the scale of the normal matrix and the triangle's size; whoever needs a unit
// normal must normalise it.
Vector* StaticProxyVoxel::getGNormal(Vector* out, RaycastRecord* rc) {
  *out = getGNormal(rc->hit.faceIndex) * set->normalMatrix;
  return out;
}

Vector* StaticProxyVoxel::getNormal(Vector* out, RaycastRecord* rc) {
  *out = getSmoothNormal(rc->hit.faceIndex, hitBary(*rc)) * set->normalMatrix;
  return out;
}

KUtils::Transform StaticProxyVoxel::objectToWorld(float) const { return set->toWorld; }

int StaticProxyVoxel::compile(KUtils::GeometryCollector* collector, int threadIndex) {
  inner.voxelPrimitive = this;
  inner.set = set;
  // Inverted once per compile so that intersect need not do it for each ray.
  inner.toObject = set->toWorld.inverse();
  // The set adds voxel i under firstId + i, so with firstId = 40 the id 43 means voxel 3. The
  // position in the array would not do, because voxels without geometry are skipped there.
  return compileVoxel(set->loader, id - set->firstId, inner, collector, threadIndex);
}

int StaticProxyVoxel::releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) {
  return releaseVoxel(set->loader, inner, collector, threadIndex);
}

void StaticProxyVoxels::init(MeshVoxelSource* source, const KUtils::Transform& nodeTransform,
                             KUtils::ThreadManager* threads, KUtils::GeometryGenerator* owner) {
  loader.source = source;
  loader.threads = threads;
  shadingOwner = owner;
  toWorld = nodeTransform;
  normalMatrix = proxyNormalMatrix(nodeTransform.m);
  voxelCount = source->getNumVoxels();
  // Marks the ids as not yet reserved; the first compile reserves them and later ones reuse them.
  firstId = -1;
  worldBox.init();
  for (int i = 0; i < voxelCount; i++) {
    if (!(source->getVoxelFlags(i) & meshVoxelGeometry)) continue;
    Box box;
    worldBox += placedVoxelBox(source->getVoxelBBox(box, i), toWorld);
  }
}

void StaticProxyVoxels::clear() { loader.threads = nullptr; }

void StaticProxyVoxels::getSurfaceInfo(RaycastRecord* rc, KUtils::IntersectionData* out) {
  // Without a shading owner the record is left as it was.
  if (shadingOwner) shadingOwner->getSurfaceInfo(rc, out);
}

void StaticProxyVoxels::splitBox(int code, float value, Box& below, Box& above) {
  cutBox(worldBox, code, value, below, above);
}

int StaticProxyVoxels::compile(KUtils::GeometryCollector* collector, int threadIndex) {
  // Sized for all voxels though only the first made entries are used. The collector gets pointers
  // into this array, so it must stay in place until releaseCompiled.
  primitives = std::make_unique<StaticProxyVoxel[]>(static_cast<size_t>(voxelCount));
  made = 0;
  if (firstId == -1) firstId = collector->reserveIds(voxelCount);
  for (int i = 0; i < voxelCount; i++) {
    if (!(loader.source->getVoxelFlags(i) & meshVoxelGeometry)) continue;
    StaticProxyVoxel& primitive = primitives[made++];
    primitive.init(*this, i);
    collector->add(threadIndex, &primitive, this, firstId + i);
  }
  // Counts the whole array, unused entries included; releaseCompiled returns the same figure, so
  // the two balance.
  return voxelCount * static_cast<int>(sizeof(StaticProxyVoxel));
}

int StaticProxyVoxels::releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) {
  // The collector gives up its pointers before the array they point into is freed.
  for (int i = 0; i < made; i++) collector->releasePrimitive(threadIndex, &primitives[i]);
  primitives.reset();
  made = 0;
  return voxelCount * static_cast<int>(sizeof(StaticProxyVoxel));
}
