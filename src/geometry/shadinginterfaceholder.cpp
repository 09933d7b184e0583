/*
 * Answers shading queries about a hit on a mesh. fillHitRecord stores the holder and its shadeData
 * in the intersection record, and findInterface hands out the normals and data interfaces by id.
 * The nested interfaces reach the holder through mesh; its surface and face methods read the hit
 * from the context passed in and the geometry from placement. The instance may be null, and each
 * use of it here has a fallback value.
 */
#include "geometry/shadinginterfaceholder.h"

#include "geometry/krenderinstance.h"
#include "geometry/staticmeshinfo.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelocontext.h"
#include "sobrane/raycastrecord.h"

using KUtils::KeloContext;
using KUtils::Transform;
using KUtils::Vector;

namespace {

Vector unitOrZero(const Vector& v) {
  // A zero vector is returned as it is, since dividing it by its length would give NaN. (0, 3, 4)
  // has length 5 and becomes (0, 0.6, 0.8).
  const float length = v.length();
  return length > 0.0f ? v / length : v;
}

}  // namespace

int ShadingInterfaceHolder::SurfaceIdInterface::getRenderID() { return mesh.instance ? mesh.instance->renderID : 0; }

int ShadingInterfaceHolder::SurfaceIdInterface::getPrimaryVisible() {
  // Without an instance the mesh counts as visible, whereas the ids fall back to 0.
  return mesh.instance ? mesh.instance->primaryVisible : 1;
}

// Any space other than worldSpace means the space of auxTransform. That transform may scale, so
// the result is brought back to unit length; one of length 1e-12 or less is returned undivided, to
// avoid dividing by almost nothing. World-space normals pass through without normalising.
Vector ShadingInterfaceHolder::Normals::normalIn(const Vector& n, int space) const {
  if (space == worldSpace) return n;
  const Vector turned = mesh.placement.auxTransform.transformVector(n);
  const float length = turned.length();
  return length > 1e-12f ? turned / length : turned;
}

Vector ShadingInterfaceHolder::Normals::getPoint(const KeloContext& context, int space) {
  const Vector point = mesh.surfacePoint(context);
  return space == worldSpace ? point : mesh.placement.auxTransform.transformPoint(point);
}

Vector ShadingInterfaceHolder::Normals::getNormal(const KeloContext& context, int space) {
  return normalIn(mesh.surfaceNormal(context), space);
}

Vector ShadingInterfaceHolder::Normals::getSmoothNormal(const KeloContext& context, int space) {
  return normalIn(mesh.surfaceSmoothNormal(context), space);
}

Vector ShadingInterfaceHolder::Normals::getGNormal(const KeloContext& context, int space) {
  return normalIn(mesh.surfaceGNormal(context), space);
}

// The object-space conversions fetch their matrix from the holder's worldToObject and
// objectToWorld at each call, so a change in those two methods reaches them all.
Vector ShadingInterfaceHolder::Data::getObjectPoint(const KeloContext& context) {
  return mesh.worldToObject(context).transformPoint(context.hit.point);
}

Vector ShadingInterfaceHolder::Data::worldToObjectVector(const KeloContext& context, const Vector& v) {
  return mesh.worldToObject(context).transformVector(v);
}

Vector ShadingInterfaceHolder::Data::worldToObjectPoint(const KeloContext& context, const Vector& p) {
  return mesh.worldToObject(context).transformPoint(p);
}

Vector ShadingInterfaceHolder::Data::objectToWorldVector(const KeloContext& context, const Vector& v) {
  return mesh.objectToWorld(context).transformVector(v);
}

Vector ShadingInterfaceHolder::Data::objectToWorldPoint(const KeloContext& context, const Vector& p) {
  return mesh.objectToWorld(context).transformPoint(p);
}

Vector ShadingInterfaceHolder::Data::getVelocity(const KeloContext& context) { return mesh.surfaceVelocity(context); }

Vector ShadingInterfaceHolder::Data::getWorldPoint(const KeloContext& context) { return context.hit.point; }

// Only the built-in id is answered here; other ids go on to the base lookup.
OwnedInterface* ShadingInterfaceHolder::ShadeData::findInterface(uint64_t id) {
  return id == builtInInterfaceId ? &surfaceIds : InterfaceHolder::findInterface(id);
}

int ShadingInterfaceHolder::ShadeData::getFaceMtlID(const KeloContext& context) {
  return mesh.placement.meshInfo->getFaceMtlID(context.hit.faceIndex);
}

int ShadingInterfaceHolder::ShadeData::getObjectID(const KeloContext&) {
  return mesh.instance ? mesh.instance->gbufferID : 0;
}

int ShadingInterfaceHolder::ShadeData::getSmoothingGroup(const KeloContext& context) {
  return mesh.faceSmoothingGroup(context);
}

int ShadingInterfaceHolder::ShadeData::getEdgeVisibility(const KeloContext& context) {
  return mesh.faceEdgeVisibility(context);
}

void ShadingInterfaceHolder::ShadeData::getSmoothUVWbases(const KeloContext& context, int channel, Vector* out) {
  mesh.placement.getSmoothUVWBases(channel, context.hit.faceIndex, context.hit.bary, out);
}

int ShadingInterfaceHolder::ShadeData::getFaceUVWs(Vector* uvws, int channel, const KeloContext& context) {
  return mesh.faceUVWs(uvws, channel, context);
}

// The interfaces handed out belong to the holder, so their pointers are valid only as long as it
// lives.
OwnedInterface* ShadingInterfaceHolder::findInterface(uint64_t id) {
  if (id == KUtils::SurfaceNormalsInterface::id) return &normals;
  if (id == KUtils::SurfaceDataInterface::id) return &data;
  return InterfaceHolder::findInterface(id);
}

Vector ShadingInterfaceHolder::hitBary(const KUtils::RaycastRecord& rc) {
  return Vector(rc.hit.bary[0], rc.hit.bary[1], rc.hit.bary[2]);
}

// The record points back at this holder, its shadeData and the instance's surface properties, so
// these must outlive its use. The two normals may come in at any length, but the point and corner
// values are stored as given: corner[1] and corner[2] go to e1 and e2 without subtracting
// corner[0], so the caller must pass them in that form. The bary values come from rc and must
// belong to the face passed in.
void ShadingInterfaceHolder::fillHitRecord(const KUtils::RaycastRecord& rc, KUtils::GeometryGenerator* hitPrimitive,
                                           int face, const Vector& point, const Vector& normal, const Vector& gnormal,
                                           const Vector corner[3], KUtils::IntersectionData& out) {
  out.primitive = hitPrimitive;
  out.surfaceShader = surfaceShader;
  out.surfaceData = this;
  out.shadeData = &shadeData;
  out.volume = nullptr;
  out.surfaceProperties = instance ? &instance->surfaceProperties : nullptr;
  out.extra = rc.hit.id;
  out.distance = rc.hit.distance;
  out.point = point;
  out.normal = unitOrZero(normal);
  out.geomNormal = unitOrZero(gnormal);
  out.faceIndex = face;
  out.bary = hitBary(rc);
  out.p0 = corner[0];
  out.e1 = corner[1];
  out.e2 = corner[2];
}

Vector ShadingInterfaceHolder::surfacePoint(const KeloContext& context) { return context.hit.point; }

Vector ShadingInterfaceHolder::surfaceNormal(const KeloContext& context) { return context.hit.normal; }

// Read from the context itself and not from its hit, so replacing hit.normal alone does not change
// the smooth normal.
Vector ShadingInterfaceHolder::surfaceSmoothNormal(const KeloContext& context) { return context.origNormal; }

Vector ShadingInterfaceHolder::surfaceGNormal(const KeloContext& context) { return context.hit.geomNormal; }

// The context is ignored: one placement serves every hit, whatever its time. worldToObject returns
// the stored inverse, so the two matrices in placement must be kept as a matching pair.
Transform ShadingInterfaceHolder::objectToWorld(const KeloContext&) { return placement.placement; }

Transform ShadingInterfaceHolder::worldToObject(const KeloContext&) { return placement.inversePlacement; }

// The barycentric coordinates go along with the face so that the velocity can vary across it.
Vector ShadingInterfaceHolder::surfaceVelocity(const KeloContext& context) {
  return placement.getVelocity(context.hit.faceIndex, context.hit.bary);
}

int ShadingInterfaceHolder::faceSmoothingGroup(const KeloContext& context) {
  return placement.meshInfo->getFaceSmoothingGroup(context.hit.faceIndex);
}

int ShadingInterfaceHolder::faceEdgeVisibility(const KeloContext& context) {
  return placement.meshInfo->getEdgeVisibility(context.hit.faceIndex);
}

// The requested channel goes through usedChannel first, so the channel read can differ from the
// one asked for. The result of getTexCoords is passed on unchanged.
int ShadingInterfaceHolder::faceUVWs(Vector* uvws, int channel, const KeloContext& context) {
  return placement.getTexCoords(uvws, KUtils::DefaultShadeData::usedChannel(context, channel), context.hit.faceIndex);
}
