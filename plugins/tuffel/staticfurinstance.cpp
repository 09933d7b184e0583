/*
 * Places the source mesh at frame begin, builds the frame's strand geometry over that placement
 * and drops it at render end. frameBegin must run before compileGeometry, whose geometry keeps
 * pointers to placedMesh and shadeData; both are members declared ahead of it, so they outlive it.
 */
#include "staticfurinstance.h"

#include "kelofurrenderobject.h"

#include "driver/hostvalues.h"
#include "host/inode.h"
#include "host/mtl.h"

namespace fur {

void StaticFurInstance::frameBegin(int time, KUtils::KeloCore *core) {
  FurRenderInstance::frameBegin(time, core);
  if (INode *source = sourceNode(time)) {
    const Matrix3 toWorld = source->GetObjTMAfterWSM(time);
    const KUtils::Transform placement = toTransform(toWorld);
    placedMesh.init(placement, furObject().sourceMesh, placement, source->GetMtl(), baseTransform);
    placeHost(toWorld, core);
  }
  mesh = &emptyMesh;
}

void StaticFurInstance::compileGeometry(KUtils::KeloCore *core) {
  // Reset before the source check, so a frame without a source node does not keep the last frame's
  // strands.
  strandGeometry.reset();
  const int t = frameTime;
  if (!sourceNode(t)) return;
  strandGeometry = std::make_unique<StaticStrandGeometry>();
  // Must precede init, which already grows strands to find the bounds.
  readParameters(*strandGeometry, t);
  shadeData.placement = &placedMesh;
  shadeData.wCoord = {generateW, wChannel};
  shadeData.faceMapped = (mtlRequirements & MTLREQ_FACEMAP) != 0;
  shadeData.objectId = gbufferID;
  shadeData.renderId = renderID;
  strandGeometry->init(placedMesh, &surfaceShader, &surfaceProperties, &shadeData);
  addStatic(*strandGeometry, core);
}

void StaticFurInstance::renderEnd(KUtils::KeloCore *core) {
  FurRenderInstance::renderEnd(core);
  strandGeometry.reset();
}

}  // namespace fur
