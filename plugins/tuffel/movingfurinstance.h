// The instance of a fur node in a render with motion blur: the source mesh placed at every
// geometry sample of the frame where the source node stands then, and one MovingStrandGeometry
// per pair of consecutive samples, the i-th of n - 1 covering the fraction i / (n - 1) to
// (i + 1) / (n - 1) of the motion-blur interval. Each geometry is the shade data of its own hits.
#pragma once

#include "furrenderinstance.h"
#include "movingstrandgeometry.h"

#include "geometry/statictransformedmesh.h"

#include <memory>
#include <vector>

namespace fur {

class MovingFurInstance final : public FurRenderInstance {
public:
  // The geometry samples of the current frame: at least 2 once a frame has begun, 0 before.
  int sampleCount = 0;
  // One per sample from frameBegin on; none without a source node.
  std::unique_ptr<StaticTransformedMesh[]> placedMeshes;
  // sampleCount - 1 from compileGeometry on.
  std::vector<std::unique_ptr<MovingStrandGeometry>> strandGeometries;

  explicit MovingFurInstance(KeloFurRenderObject &object) : FurRenderInstance(object) {}

  // The base's, then the frame's sample count (the render object's when it holds samples, else
  // the node's, at least 2) and the sample meshes of the render object placed by the source
  // node's transforms at the samples' times across the motion-blur interval.
  void frameBegin(int time, KUtils::KeloCore *core) override;
  // New strand geometries between consecutive placed meshes into the ray server; none without a
  // source node.
  void compileGeometry(KUtils::KeloCore *core) override;
  // The base's, then frees the placed meshes and the geometries.
  void renderEnd(KUtils::KeloCore *core) override;
};

}  // namespace fur
