/*
 * Turns the render object's mesh samples into moving strand geometry. frameBegin puts the samples
 * where the source node stands at their times; compileGeometry then builds a geometry between each
 * two neighbours and hands it to the ray server. The geometries keep pointers into placedMeshes,
 * so a new frameBegin has to be followed by compileGeometry before they are used again.
 */
#include "movingfurinstance.h"

#include "kelofurrenderobject.h"

#include "driver/hostvalues.h"
#include "geometry/corerecords.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "sobrane/keloframedata.h"

#include <algorithm>

namespace fur {

void MovingFurInstance::frameBegin(int time, KUtils::KeloCore *core) {
  FurRenderInstance::frameBegin(time, core);
  KeloFurRenderObject &object = furObject();
  sampleCount = std::max(getNumGeometrySamples(core), 2);
  // The render object's own count wins, so that the placed meshes and its samples match one to
  // one.
  if (object.sampleCount > 1) sampleCount = object.sampleCount;
  placedMeshes.reset();
  INode *source = sourceNode(time);
  // Without samples (the render object's frame did not begin) there is nothing to place.
  if (source && object.sampleCount > 0) {
    const KUtils::KeloFrameData *frame = coreFrame(core);
    const double start = frame ? frame->shutterStart : time;
    const double end = frame ? frame->shutterEnd : time;
    placeHost(source->GetObjTMAfterWSM(static_cast<int>(start)), core);
    placedMeshes = std::make_unique<StaticTransformedMesh[]>(static_cast<size_t>(sampleCount));
    for (int i = 0; i < sampleCount; i++) {
      // Rounding may put t slightly off the stored sample time; getSampleMesh takes the nearest,
      // so the pairing holds.
      const int t = static_cast<int>(start + (end - start) * i / (sampleCount - 1));
      const KUtils::Transform placement = toTransform(source->GetObjTMAfterWSM(t));
      StaticMeshInfo &sample = object.getSampleMesh(t);
      placedMeshes[static_cast<size_t>(i)].init(placement, sample, placement, source->GetMtl(), baseTransform);
    }
  }
  mesh = &emptyMesh;
}

void MovingFurInstance::compileGeometry(KUtils::KeloCore *core) {
  // Cleared before the early return, so a node that has lost its source keeps no strands of the
  // frame before.
  strandGeometries.clear();
  const int t = frameTime;
  if (!sourceNode(t) || !placedMeshes) return;
  // Three samples give two geometries, covering 0 to 0.5 and 0.5 to 1 of the interval.
  const int count = sampleCount - 1;
  for (int i = 0; i < count; i++) {
    auto geometry = std::make_unique<MovingStrandGeometry>();
    readParameters(*geometry, t);
    geometry->wCoord = {generateW, wChannel};
    geometry->faceMapped = (mtlRequirements & MTLREQ_FACEMAP) != 0;
    geometry->objectId = gbufferID;
    geometry->renderId = renderID;
    // Comes after the parameters and shade settings, because init already generates strands to
    // find the bounds.
    geometry->init(placedMeshes[static_cast<size_t>(i)], placedMeshes[static_cast<size_t>(i) + 1],
                   static_cast<float>(i) / static_cast<float>(count),
                   static_cast<float>(i + 1) / static_cast<float>(count), &surfaceShader, &surfaceProperties);
    // The server is given the object itself; moving the unique_ptr into the vector afterwards does
    // not change its address.
    addMoving(*geometry, core);
    strandGeometries.push_back(std::move(geometry));
  }
}

void MovingFurInstance::renderEnd(KUtils::KeloCore *core) {
  FurRenderInstance::renderEnd(core);
  placedMeshes.reset();
  strandGeometries.clear();
  sampleCount = 0;
}

}  // namespace fur
