// The host view that the node update hands to GetRenderMesh, for objects whose render mesh
// depends on the view: the frame's image size, camera and projection.
#pragma once

#include "host/object.h"

namespace KUtils {
class KeloCore;
}  // namespace KUtils

class RenderMeshView : public View {
public:
  // Set up from the core's sequence and frame records: image size, world-to-camera matrices,
  // projection and field of view, pixel aspect 1, and flags 1 when the host asked for
  // displacement and the render settings do not override it. Without a core, or without either
  // record: 320 x 240, identity matrices, field of view pi/4, perspective, flags 0.
  explicit RenderMeshView(KUtils::KeloCore* core);

  // Without a core the point's x and y; with a core (0, 0), the answer for a sequence without a
  // render camera, the only kind the core offers.
  Point2 ViewToScreen(Point3 p) override;

private:
  KUtils::KeloCore* core_;
};
