// The instance of a fur node in a render without motion blur: the source mesh placed once per
// frame where the source node stands, and one StaticStrandGeometry over it per frame. Its shade
// data gives strand hits the source mesh's coordinates at the strand roots.
#pragma once

#include "furrenderinstance.h"
#include "staticstrandgeometry.h"
#include "strandshadedata.h"

#include "geometry/statictransformedmesh.h"

#include <memory>

namespace fur {

class StaticFurInstance final : public FurRenderInstance {
public:
  StrandShadeData shadeData;
  StaticTransformedMesh placedMesh;
  // From one compileGeometry to the next, or to renderEnd; none without a source node.
  std::unique_ptr<StaticStrandGeometry> strandGeometry;

  explicit StaticFurInstance(KeloFurRenderObject &object) : FurRenderInstance(object) {}

  // The base's, then the source mesh placed by the source node's transform at time (the host
  // instance's transforms with it); without a source node only the empty host mesh is set.
  void frameBegin(int time, KUtils::KeloCore *core) override;
  // A new strand geometry over the placed mesh into the ray server; none without a source node.
  void compileGeometry(KUtils::KeloCore *core) override;
  // The base's, then frees the strand geometry.
  void renderEnd(KUtils::KeloCore *core) override;
};

}  // namespace fur
