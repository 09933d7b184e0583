/*
 * Answers a shader's questions about a point on a mesh while its displacement is evaluated. Space
 * conversions and texture coordinates are passed on to the render mesh's own data, while
 * derivatives and the face's material ID come from fields set beforehand. The remaining answers
 * are constants. The mesh, point and shade data pointers are used unchecked, so they must be set
 * before a shader runs.
 */
#include "displacement/displacementshadedata.h"

using KUtils::KeloContext;
using KUtils::Vector;

// The two surface interfaces are answered by this holder's own members; other ids go to the base
// class.
OwnedInterface* DisplacementSurfaceHolder::findInterface(uint64_t id) {
  if (id == KUtils::SurfaceNormalsInterface::id) return &normals;
  if (id == KUtils::SurfaceDataInterface::id) return &data;
  return InterfaceHolder::findInterface(id);
}

KUtils::SurfaceDataInterface& DisplacementSurfaceHolder::Data::meshData() { return holder.mesh->data; }

// Converts the holder's current world point, so the result follows whatever point was set last.
Vector DisplacementSurfaceHolder::Data::getObjectPoint(const KeloContext& context) {
  return meshData().worldToObjectPoint(context, *holder.point);
}

Vector DisplacementSurfaceHolder::Data::worldToObjectVector(const KeloContext& context, const Vector& v) {
  return meshData().worldToObjectVector(context, v);
}

Vector DisplacementSurfaceHolder::Data::worldToObjectPoint(const KeloContext& context, const Vector& p) {
  return meshData().worldToObjectPoint(context, p);
}

Vector DisplacementSurfaceHolder::Data::objectToWorldVector(const KeloContext& context, const Vector& v) {
  return meshData().objectToWorldVector(context, v);
}

Vector DisplacementSurfaceHolder::Data::objectToWorldPoint(const KeloContext& context, const Vector& p) {
  return meshData().objectToWorldPoint(context, p);
}

Vector DisplacementSurfaceHolder::Data::getVelocity(const KeloContext&) { return Vector(0.0f, 0.0f, 0.0f); }

OwnedInterface* DisplacementShadeData::findInterface(uint64_t id) {
  return id == builtInInterfaceId ? &surfaceIds : InterfaceHolder::findInterface(id);
}

// With corners set, the lookup goes through the mesh's cached variant, and cornersOwner tells it
// whose corners they are; with null corners the mesh does the plain lookup.
Vector DisplacementShadeData::getUVWcoords(const KeloContext& context, int channel) {
  return corners ? meshShadeData->cachedUVWcoords(context, channel, *corners, cornersOwner)
                 : meshShadeData->getUVWcoords(context, channel);
}

// Writes two vectors, from the first and the last three floats of derivs. The channel is ignored,
// so all channels get the same derivatives.
void DisplacementShadeData::getUVWderivs(const KeloContext&, int, Vector* out) {
  out[0] = Vector(derivs[0], derivs[1], derivs[2]);
  out[1] = Vector(derivs[3], derivs[4], derivs[5]);
}

// Needs room for three vectors. The axes are the identity for every channel, which matches the
// constant (0, 0, 1) of getUVWnormal.
void DisplacementShadeData::getUVWbases(const KeloContext&, int, Vector* out) {
  out[0] = Vector(1.0f, 0.0f, 0.0f);
  out[1] = Vector(0.0f, 1.0f, 0.0f);
  out[2] = Vector(0.0f, 0.0f, 1.0f);
}

Vector DisplacementShadeData::getUVWnormal(const KeloContext&, int) { return Vector(0.0f, 0.0f, 1.0f); }

int DisplacementShadeData::getFaceMtlID(const KeloContext&) { return faceMtlID; }

int DisplacementShadeData::getObjectID(const KeloContext&) { return 0; }

int DisplacementShadeData::getSmoothingGroup(const KeloContext&) { return 0; }

int DisplacementShadeData::getEdgeVisibility(const KeloContext&) { return 7; }

void DisplacementShadeData::getSmoothUVWbases(const KeloContext& context, int channel, Vector* out) {
  getUVWbases(context, channel, out);
}

// Returns 0 and leaves the caller's array untouched, so its contents must not be read afterwards.
int DisplacementShadeData::getFaceUVWs(Vector*, int, const KeloContext&) { return 0; }
