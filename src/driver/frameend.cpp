/*
 * Closes a frame and tells the scene's objects that it is over. endFrame notifies the host, stores
 * the view in the target bitmap, applies the render effects, ends the core's frame and logs
 * statistics; it drops frameData last because the earlier steps read it. finishFrame passes the
 * end on to render instances, objects and materials and releases the bake tree. Apart from
 * endFrame, which returns 0 without a sequence, the methods that log or call render elements rely
 * on sequenceData being set.
 */
#include "driver/kelo.h"

#include "displacement/displacementpools.h"
#include "driver/drivertimers.h"
#include "driver/framedata.h"
#include "driver/guardedstage.h"
#include "driver/hostvalues.h"
#include "driver/renderelementhook.h"
#include "driver/sequencedata.h"
#include "geometry/krenderinstance.h"
#include "geometry/krendermtl.h"
#include "geometry/krenderobject.h"
#include "host/bitmap.h"
#include "host/effect.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/notify.h"
#include "sobrane/progresscallback.h"
#include "sobrane/raycaster.h"

#include <algorithm>
#include <cinttypes>

namespace {

// A render effect's abort checks, progress and title, answered through the driver's progress
// interface.
class EffectAbortCallback final : public CheckAbortCallback {
public:
  explicit EffectAbortCallback(DriverProgressInterface& progress) : progress(progress) {}
  BOOL Check() override { return progress.getAbortState(); }
  BOOL Progress(int done, int total) override { return progress.reportProgress(done, total); }
  void SetTitle(const char* title) override { progress.setProgressTitle(title); }

private:
  // A reference only: the callback lives on the stack for the length of one Apply call, and the
  // driver outlives it.
  DriverProgressInterface& progress;
};

}  // namespace

int Kelo::endFrame() {
  if (!sequenceData) return 0;
  KUtils::SequenceData& data = *sequenceData;
  KUtils::ProgressCallback* progress = data.progress;
  logLine(30000, "Entering endFrame().\n");
  indent();
  logLine(30000, "Broadcasting NOTIFY_POST_RENDERFRAME.\n");
  runGuarded(progress, 1, "Broadcasting NOTIFY_POST_RENDERFRAME", StageFailure::passOn,
             [&] { BroadcastNotification(NOTIFY_POST_RENDERFRAME, static_cast<RenderGlobalContext*>(this)); });
  // Done before the effects, so that they find the view, the node transforms and the blur
  // multipliers already in the bitmap's storage.
  setRenderInfo();
  logLine(30000, "Applying render effects.\n");
  runGuarded(progress, 1, "Applying render effects.", StageFailure::passOn, [&] {
    // The first of two fields does not complete the frame.
    if (!data.renderEffect || !frameData || !frameData->lastPass || !frameData->targetBitmap) return;
    EffectAbortCallback abortCallback(*this);
    data.renderEffect->Apply(static_cast<TimeValue>(frameData->time), frameData->targetBitmap, this, &abortCallback);
  });
  sendToRenderElements("Sending frameEnd() to render elements.", &RenderElementHook::frameEnd,
                       StageFailure::passOn);
  // The raycast count is read before the core ends its frame, while the primitive count is taken
  // after it.
  KUtils::RayServerInterface* rayServer = data.rayServer;
  if (rayServer && progress)
    progress->logMessage(0, 20000, "Number of raycasts: %" PRIu64 "\n", rayServer->getRaycastCount());
  if (const int64_t poolBytes = displacedGeometryPeakBytes(); poolBytes > 0 && progress)
    progress->logMessage(0, 20000, "Displaced geometry pools: peak %" PRId64 " bytes\n", poolBytes);
  KeloRenderer::endFrame();
  if (rayServer) numPrimitives = static_cast<int64_t>(rayServer->getPrimitiveCount());
  logBusiestObject();
  stopTimer(4);
  if (progress) progress->logMessage(0, 20000, "Region rendering: %.1f s\n", getTimerSeconds(4));
  outdent();
  logLine(30000, "endFrame() done\r\n");
  frameData = nullptr;
  return 1;
}

// Needs a running sequence for the progress callback.
void Kelo::logBusiestObject() {
  KRenderInstance* busiest = nullptr;
  uint64_t most = 0;
  for (int i = 0; i < renderInstances.count; i++) {
    // Only a strictly higher count replaces the leader: with counts 5, 9 and 9 the second instance
    // is named, and if all are 0 nothing is logged.
    if (renderInstances[i]->getNumShades() <= most) continue;
    most = renderInstances[i]->getNumShades();
    busiest = renderInstances[i];
  }
  if (busiest && sequenceData->progress)
    sequenceData->progress->info("Maximum shades (%" PRIu64 ") were done on object \"%s\"", most, busiest->name);
}

void Kelo::setRenderInfo() {
  if (!frameData || !frameData->targetBitmap) return;
  const KUtils::FrameData& frame = *frameData;
  BitmapStorage* storage = frame.targetBitmap->Storage();
  if (!storage) return;
  const bool field = frame.fieldMask != 3;
  const TimeValue t = static_cast<TimeValue>(frame.time);
  // The record belongs to the bitmap's storage and is filled in place.
  RenderInfo& info = *storage->AllocRenderInfo();
  info.projType = frame.orthographic ? 1 : 0;
  info.kx = xscale;
  // Describes the whole frame even when only a field was rendered: a field of 240 lines with yc
  // 120 is stored with centre 240, the middle of 480 lines.
  info.ky = field ? yscale * 2.0f : yscale;
  info.xc = xc;
  info.yc = field ? yc * 2.0f : yc;
  info.fieldRender = field;
  // Mask 1 or 3 fills the even slot, mask 2 or 3 the odd one.
  for (int slot = 0; slot < 2; slot++) {
    if (!(frame.fieldMask & (1 << slot))) continue;
    info.renderTime[slot] = t;
    info.worldToCam[slot] = toMatrix3(frame.worldToCamera);
    info.camToWorld[slot] = toMatrix3(frame.cameraToWorld);
  }
  // Covers the full bitmap, whatever part of it was rendered.
  info.region = RECT{0, 0, storage->Width(), storage->Height()};

  // The multiplier table is indexed by node ID, so it must reach the largest one: IDs 1 and 4 need
  // five entries. Starting from 0 gives at least one entry even without instances.
  int largestId = 0;
  for (int i = 0; i < renderInstances.count; i++) largestId = std::max(largestId, renderInstances[i]->nodeID);
  Tab<float>& multipliers = storage->GetGBuffer()->ImageBlurMultipliers();
  multipliers.SetCount(largestId + 1);
  // Zeroed first, because IDs without an instance, or whose instance has no node, are not written
  // below.
  for (int i = 0; i <= largestId; i++) multipliers[i] = 0.0f;
  for (int i = 0; i < renderInstances.count; i++)
    if (INode* node = renderInstances[i]->node)
      multipliers[renderInstances[i]->nodeID] = node->GetImageBlurMultiplier(t);
}

// Must run while the sequence still exists. Each of the three stages has its own guard, and an
// exception passed on by one skips those after it.
void Kelo::finishFrame() {
  KUtils::ProgressCallback* progress = sequenceData->progress;
  // The bake tree goes with the frame, also when a stage below passes an exception on.
  struct ReleaseBakeTree {
    BakeSDTree& tree;
    // As a destructor this runs on a normal return and during unwinding alike, after the stages,
    // so the tree is still there while they run.
    ~ReleaseBakeTree() { tree.release(); }
  } releaseBakeTree{bakeTree};
  logLine(30000, "Calling frameEnd() on render instances.\n");
  runGuarded(progress, 1, "Calling frameEnd() on render instances", StageFailure::passOn, [&] {
    for (int i = 0; i < renderInstances.count; i++) renderInstances[i]->frameEnd(this);
  });
  logLine(30000, "Calling frameEnd() on render objects.\n");
  runGuarded(progress, 1, "Calling frameEnd() on render objects", StageFailure::passOn, [&] {
    for (int i = 0; i < renderObjects.count; i++) renderObjects[i].object->frameEnd(this);
  });
  logLine(30000, "Calling frameEnd() on render materials.\n");
  runGuarded(progress, 1, "Calling frameEnd() on render materials", StageFailure::passOn, [&] {
    for (int i = 0; i < sceneMaterials.count; i++) {
      // The cast to Mtl below is valid only for entries of the material superclass, so others are
      // skipped before it.
      if (sceneMaterials[i]->SuperClassID() != MATERIAL_CLASS_ID) continue;
      // A material that yields no native render material gives null here and is not called.
      if (KUtils::KRenderMtl* native = KUtils::getKRenderMtl(static_cast<Mtl*>(sceneMaterials[i])))
        native->frameEnd(this);
    }
  });
}

// This and leaveRendering go through sendToRenderElements, so disabled elements hear of neither,
// and an element disabled in between gets the first call without the second.
void Kelo::enterRendering() {
  sendToRenderElements("Sending renderBegin() to render elements.", &RenderElementHook::enterRendering,
                       StageFailure::passOn);
}

void Kelo::leaveRendering() {
  sendToRenderElements("Sending renderBegin() to render elements.", &RenderElementHook::leaveRendering,
                       StageFailure::passOn);
}
