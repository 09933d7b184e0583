#include "geometry/shadinginterfaceholder.h"

#include "driver/sequencedata.h"
#include "geometry/krenderinstance.h"
#include "geometry/staticmeshinfo.h"
#include "sobrane/kelocontext.h"

using KUtils::KeloContext;
using KUtils::Vector;

int ShadingInterfaceHolder::SurfaceIdInterface::getRenderID() { return mesh.instance ? mesh.instance->renderID : 0; }

int ShadingInterfaceHolder::SurfaceIdInterface::getReserved() { return 0; }

int ShadingInterfaceHolder::SurfaceIdInterface::getPrimaryVisible() {
  return mesh.instance ? mesh.instance->primaryVisible : 1;
}

Vector ShadingInterfaceHolder::Normals::normalIn(const Vector& n, int space) const {
  if (space == worldSpace) return n;
  const Vector turned = mesh.placement.auxTransform.transformVector(n);
  const float length = turned.length();
  return length > 1e-12f ? turned / length : turned;
}

Vector ShadingInterfaceHolder::Normals::getPoint(const KeloContext& context, int space) {
  if (space == worldSpace) return context.hit.point;
  return mesh.placement.auxTransform.transformPoint(context.hit.point);
}

Vector ShadingInterfaceHolder::Normals::getNormal(const KeloContext& context, int space) {
  return normalIn(context.hit.normal, space);
}

Vector ShadingInterfaceHolder::Normals::getSmoothNormal(const KeloContext& context, int space) {
  return normalIn(context.origNormal, space);
}

Vector ShadingInterfaceHolder::Normals::getGNormal(const KeloContext& context, int space) {
  return normalIn(context.hit.geomNormal, space);
}

Vector ShadingInterfaceHolder::Data::getObjectPoint(const KeloContext& context) {
  return mesh.placement.inversePlacement.transformPoint(context.hit.point);
}

Vector ShadingInterfaceHolder::Data::worldToObjectVector(const KeloContext&, const Vector& v) {
  return mesh.placement.inversePlacement.transformVector(v);
}

Vector ShadingInterfaceHolder::Data::worldToObjectPoint(const KeloContext&, const Vector& p) {
  return mesh.placement.inversePlacement.transformPoint(p);
}

Vector ShadingInterfaceHolder::Data::objectToWorldVector(const KeloContext&, const Vector& v) {
  return mesh.placement.placement.transformVector(v);
}

Vector ShadingInterfaceHolder::Data::objectToWorldPoint(const KeloContext&, const Vector& p) {
  return mesh.placement.placement.transformPoint(p);
}

Vector ShadingInterfaceHolder::Data::getVelocity(const KeloContext& context) {
  return mesh.placement.getVelocity(context.hit.faceIndex, context.hit.bary);
}

Vector ShadingInterfaceHolder::Data::getWorldPoint(const KeloContext& context) { return context.hit.point; }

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
  return mesh.placement.meshInfo->getFaceSmoothingGroup(context.hit.faceIndex);
}

int ShadingInterfaceHolder::ShadeData::getEdgeVisibility(const KeloContext& context) {
  return mesh.placement.meshInfo->getEdgeVisibility(context.hit.faceIndex);
}

void ShadingInterfaceHolder::ShadeData::getSmoothUVWbases(const KeloContext& context, int channel, Vector* out) {
  mesh.placement.getSmoothUVWBases(channel, context.hit.faceIndex, context.hit.bary, out);
}

int ShadingInterfaceHolder::ShadeData::getFaceUVWs(Vector* uvws, int channel, const KeloContext& context) {
  const KUtils::SequenceData* sequence = static_cast<const KUtils::SequenceData*>(context.getSequenceData());
  if (sequence && sequence->mtlEditRender) channel = 1;
  return mesh.placement.getTexCoords(uvws, channel, context.hit.faceIndex);
}

OwnedInterface* ShadingInterfaceHolder::findInterface(uint64_t id) {
  if (id == KUtils::SurfaceNormalsInterface::id) return &normals;
  if (id == KUtils::SurfaceDataInterface::id) return &data;
  return InterfaceHolder::findInterface(id);
}
