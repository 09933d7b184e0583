/*
 * Turns a hit on a voxel's triangle into the answers shading asks for. The path starts at the
 * hit's inner primitive, whose owner is the voxel primitive; from there the code reaches the
 * voxel's channels, corners and placement. getSurfaceInfo fills the intersection record and puts
 * pointers to this owner's shade data and surface data into it, and those answer from the context
 * handed to them, not from a stored hit. Channels are checked at each lookup, so a voxel without
 * one gives a default.
 */
#include "proxy/proxyshading.h"

#include "geometry/krenderinstance.h"
#include "proxy/meshvoxel.h"
#include "proxy/proxyvoxelprimitive.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelocontext.h"
#include "sobrane/raycastrecord.h"

#include <cstddef>

using KUtils::KeloContext;
using KUtils::Vector;

namespace {

// A vector of zero length comes back unchanged, so a degenerate face yields a zero normal instead
// of a division by zero.
Vector unitOrZero(const Vector& v) {
  const float length = v.length();
  return length > 0.0f ? v / length : v;
}

// Word k of the hit face's element of channel 6; fallback without one.
int faceInfoWord(const KeloContext& context, int k, int fallback) {
  const MeshVoxel* voxel = hitVoxelPrimitive(context).voxel;
  const VoxelChannel* info = voxel->findChannel(voxelChannelFaceInfo);
  const int face = context.hit.faceIndex;
  // The cast below reads three 32-bit words, hence the demand for 12-byte elements. A negative
  // face is refused on its own, since as unsigned -1 would read 4294967295.
  if (info == nullptr || info->data == nullptr || info->elementSize != 12 || face < 0 ||
      static_cast<uint32_t>(face) >= info->elementCount)
    return fallback;
  // Words lie three to a face: face 5 with k = 2 reads word 17. Widening to size_t first keeps the
  // product out of int range limits.
  return static_cast<const int32_t*>(info->data)[3 * static_cast<size_t>(face) + k];
}

}  // namespace

// The cast is unchecked, so the hit must be on an inner primitive, which compileVoxel adds with
// its voxel primitive as owner.
const ProxyVoxelPrimitive& hitVoxelPrimitive(const KeloContext& context) {
  return *static_cast<const ProxyVoxelPrimitive*>(context.hit.primitive->owner);
}

int ProxyShadeData::getFaceMtlID(const KeloContext& context) { return faceInfoWord(context, 2, 0); }

int ProxyShadeData::getSmoothingGroup(const KeloContext& context) { return faceInfoWord(context, 0, 0); }

// Only the low three bits count: a word of 13 gives 5. Without face info the fallback 7 sets all
// three.
int ProxyShadeData::getEdgeVisibility(const KeloContext& context) { return faceInfoWord(context, 1, 7) & 7; }

int ProxyShadeData::getObjectID(const KeloContext&) { return instance.gbufferID; }

int ProxyShadeData::getFaceUVWs(Vector* uvws, int channel, const KeloContext& context) {
  // The limit is the gap between the two channel bases. Map channel 1000 would look for its
  // vertices at 2000, which holds the faces of map channel 0.
  if (channel < 0 || channel >= voxelChannelMapFaces - voxelChannelMapVertices) return 0;
  const MeshVoxel* voxel = hitVoxelPrimitive(context).voxel;
  const VoxelChannel* vertices = voxel->findChannel(static_cast<uint16_t>(voxelChannelMapVertices + channel));
  const VoxelChannel* faces = voxel->findChannel(static_cast<uint16_t>(voxelChannelMapFaces + channel));
  const int face = context.hit.faceIndex;
  if (vertices == nullptr || faces == nullptr || vertices->data == nullptr || faces->data == nullptr ||
      vertices->elementSize != 12 || faces->elementSize != 12 || face < 0 ||
      static_cast<uint32_t>(face) >= faces->elementCount)
    return 0;
  const int32_t* corners = static_cast<const int32_t*>(faces->data) + 3 * static_cast<size_t>(face);
  // All three indices are checked before the first write, so a return of 0 leaves uvws untouched.
  for (int k = 0; k < 3; k++)
    if (corners[k] < 0 || static_cast<uint32_t>(corners[k]) >= vertices->elementCount) return 0;
  for (int k = 0; k < 3; k++) {
    const float* p = static_cast<const float*>(vertices->data) + 3 * static_cast<size_t>(corners[k]);
    uvws[k] = Vector(p[0], p[1], p[2]);
  }
  return 1;
}

Vector ProxySurfaceData::Data::getObjectPoint(const KeloContext& context) {
  return hitVoxelPrimitive(context).getPoint(context.hit.faceIndex, context.hit.bary);
}

Vector ProxySurfaceData::Data::worldToObjectVector(const KeloContext& context, const Vector& v) {
  // The placement is taken at the context's time and inverted on each call; nothing is cached that
  // could go stale between rays of different times.
  return hitVoxelPrimitive(context).objectToWorld(context.time).inverse().transformVector(v);
}

Vector ProxySurfaceData::Data::worldToObjectPoint(const KeloContext& context, const Vector& p) {
  return hitVoxelPrimitive(context).objectToWorld(context.time).inverse().transformPoint(p);
}

Vector ProxySurfaceData::Data::objectToWorldVector(const KeloContext& context, const Vector& v) {
  return hitVoxelPrimitive(context).objectToWorld(context.time).transformVector(v);
}

Vector ProxySurfaceData::Data::objectToWorldPoint(const KeloContext& context, const Vector& p) {
  return hitVoxelPrimitive(context).objectToWorld(context.time).transformPoint(p);
}

Vector ProxySurfaceData::Data::getVelocity(const KeloContext&) { return Vector(0.0f, 0.0f, 0.0f); }

Vector ProxySurfaceData::Data::getWorldPoint(const KeloContext& context) { return context.hit.point; }

OwnedInterface* ProxySurfaceData::findInterface(uint64_t id) {
  return id == KUtils::SurfaceDataInterface::id ? &data : InterfaceHolder::findInterface(id);
}

void ProxyHitOwner::getSurfaceInfo(KUtils::RaycastRecord* rc, KUtils::IntersectionData* out) {
  ProxyVoxelPrimitive& voxel = *static_cast<ProxyVoxelPrimitive*>(rc->hit.primitive->owner);
  const int face = rc->hit.faceIndex;
  const Vector bary(rc->hit.bary[0], rc->hit.bary[1], rc->hit.bary[2]);
  Vector normal, gnormal;
  voxel.getGNormal(&gnormal, rc);
  voxel.getNormal(&normal, rc);
  const KUtils::Transform toWorld = voxel.objectToWorld(rc->time);
  Vector corners[3];
  // A weight of 1 on one corner and 0 on the others makes getPoint return that corner: k = 1
  // passes (0, 1, 0).
  for (int k = 0; k < 3; k++) {
    const Vector weights(k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f);
    corners[k] = toWorld.transformPoint(voxel.getPoint(face, weights));
  }
  out->primitive = rc->hit.primitive;
  // The record receives pointers to members of this object, which must therefore outlive it.
  out->surfaceShader = &shader;
  out->surfaceData = &surfaceData;
  out->shadeData = &shadeData;
  out->volume = nullptr;
  out->surfaceProperties = &instance.surfaceProperties;
  out->extra = rc->hit.id;
  out->distance = rc->hit.distance;
  // The voxel primitive's normals still carry the scale of its normal matrix, so they are brought
  // to unit length here.
  out->normal = unitOrZero(normal);
  out->geomNormal = unitOrZero(gnormal);
  out->faceIndex = face;
  out->bary = bary;
  out->p0 = corners[0];
  // Both edges start at corner 0 and are taken after the transform, so they are in world space.
  out->e1 = corners[1] - corners[0];
  out->e2 = corners[2] - corners[0];
}
