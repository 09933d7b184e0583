#include "geometry/rendermeshview.h"

#include "driver/sequencedata.h"
#include "geometry/corerecords.h"
#include "sobrane/keloframedata.h"

namespace {

// The host's matrix of a core transform: its three vectors and its offset become the rows.
Matrix3 hostMatrix(const KUtils::Transform& tm) {
  auto row = [](const KUtils::Vector& v) { return Point3(v.x, v.y, v.z); };
  Matrix3 matrix(row(tm.m[0]), row(tm.m[1]), row(tm.m[2]), row(tm.offs));
  matrix.ValidateFlags();
  return matrix;
}

}  // namespace

RenderMeshView::RenderMeshView(KUtils::KeloCore* core) : core_(core) {
  screenW = 320.0f;
  screenH = 240.0f;
  worldToView.IdentityMatrix();
  affineTM.IdentityMatrix();
  projType = 0;
  fov = 0.7853982f;
  pixelSize = 1.0f;
  flags = 0;
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  KUtils::KeloFrameData* frame = coreFrame(core);
  if (!sequence || !frame) return;
  screenW = static_cast<float>(frame->imageWidth);
  screenH = static_cast<float>(frame->imageHeight);
  worldToView = hostMatrix(frame->worldToCamera);
  affineTM = worldToView;
  projType = frame->orthographic ? 1 : 0;
  fov = frame->fov;
  const KUtils::SequenceData& data = static_cast<const KUtils::SequenceData&>(*sequence);
  flags = data.useDisplacement && !data.params.displacement_overrideMax ? 1 : 0;
}

Point2 RenderMeshView::ViewToScreen(Point3 p) {
  if (!core_) return Point2(p.x, p.y);
  // The core offers no render camera that maps world points yet; such a sequence maps to (0, 0).
  return Point2(0.0f, 0.0f);
}
