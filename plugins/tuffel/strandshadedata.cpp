/*
 * Answers texture and id queries about strand hits from the source mesh, the hit's root face and
 * w, and fields set beforehand.
 */
#include "strandshadedata.h"

#include "geometry/statictransformedmesh.h"

OwnedInterface *StrandShadeData::findInterface(uint64_t id) {
  // The built-in answer is a member, so it lives only as long as this object.
  return id == builtInInterfaceId ? &surfaceIds : InterfaceHolder::findInterface(id);
}

int StrandShadeData::getFaceMtlID(const KUtils::KeloContext &) { return 0; }

int StrandShadeData::getObjectID(const KUtils::KeloContext &) { return objectId; }

int StrandShadeData::getSmoothingGroup(const KUtils::KeloContext &) { return 0; }

int StrandShadeData::getFaceUVWs(KUtils::Vector *uvws, int channel, const KUtils::KeloContext &context) {
  return strandFaceUVWs(*placement->meshInfo, uvws, channel, context.hit.faceIndex, faceMapped, wCoord,
                        context.hit.w);
}
