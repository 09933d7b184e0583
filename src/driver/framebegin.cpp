/*
 * Opens a frame: it publishes the frame's view to the host's global context, resolves the render
 * channels, and then lets the host, the render settings, the tone operator, the core and the
 * render elements prepare in that order. The return value tells the caller whether the core's
 * frame was begun and so has to be ended. The helpers fill the state that shading and endFrame
 * read later, such as the channel indices and the projection scales, so they run before anything
 * is broadcast.
 */
#include "driver/kelo.h"

#include "driver/autosavenames.h"
#include "driver/drivertimers.h"
#include "driver/framedata.h"
#include "driver/guardedstage.h"
#include "driver/hostvalues.h"
#include "driver/renderelementhook.h"
#include "driver/rendersettingsinterface.h"
#include "driver/sequencedata.h"
#include "foundation/memory.h"
#include "host/coreinterface.h"
#include "host/notify.h"
#include "host/renderelement.h"
#include "host/shadecontext.h"
#include "host/toneop.h"
#include "sobrane/progresscallback.h"
#include "sobrane/renderchannel.h"

#include <windows.h>

#include <cmath>

int Kelo::beginFrame(KUtils::KeloFrameData& base) {
  if (!sequenceData) return 0;
  KUtils::SequenceData& data = *sequenceData;
  KUtils::ProgressCallback* progress = data.progress;
  KUtils::FrameData& frame = static_cast<KUtils::FrameData&>(base);

  logLine(30000, "Entering beginFrame().\n");
  indent();
  if (!data.mtlEditRender) logMemoryUse();
  // Set before the stages below run and kept until endFrame clears it, which reads the target
  // bitmap and view from it.
  frameData = &frame;
  logLine(30000, "Setting RenderGlobalContext.\n");
  setFrameContext(frame);
  findRenderChannels();

  logLine(30000, "Broadcasting NOTIFY_RENDER_PREEVAL.\n");
  runGuarded(progress, 1, "Broadcasting NOTIFY_RENDER_PREEVAL", StageFailure::passOn,
             [&] { BroadcastNotification(NOTIFY_RENDER_PREEVAL, &time); });
  for (int i = 0; i < renderSettings.count; i++) renderSettings[i].settings->beginFrame(frame);

  logLine(30000, "Updating the tone operator.\n");
  if (progress) progress->setTitle("Preparing tone operator.");
  runGuarded(progress, 1, "Updating the tone operator", StageFailure::passOn, [&] {
    if (!data.toneOperator) return;
    // Update requires an interval to narrow; the narrowed interval is not used here, as the
    // operator is updated again for the next frame.
    Interval valid = FOREVER;
    data.toneOperator->Update(time, valid);
  });
  // Before the core's frame nothing needs closing: the frame ends here, still indented.
  if (aborted()) return 0;

  KeloRenderer::beginFrame(frame);
  sendToRenderElements("Sending renderBegin() to render elements.", &RenderElementHook::frameBegin,
                       StageFailure::passOn);
  logLine(30000, "Broadcasting NOTIFY_PRE_RENDERFRAME.\n");
  // The notification takes an untyped pointer, so this must first be converted to its
  // RenderGlobalContext base; a handler casting back from a plain this could land on the wrong
  // base.
  runGuarded(progress, 1, "Broadcasting NOTIFY_PRE_RENDERFRAME", StageFailure::passOn,
             [&] { BroadcastNotification(NOTIFY_PRE_RENDERFRAME, static_cast<RenderGlobalContext*>(this)); });
  // The core's frame has begun: the caller still renders and ends it.
  if (aborted()) return 1;

  // Started after the preparation above, so that the time endFrame logs for region rendering
  // leaves it out.
  startTimer(4);
  if (progress) progress->setTitle("Rendering image");
  outdent();
  logLine(30000, "beginFrame() done.\n");
  if (!data.mtlEditRender) {
    logLine(30000, "Broadcasting NOTIFY_BEGIN_RENDERING_ACTUAL_FRAME.\n");
    runGuarded(progress, 1, "Broadcasting NOTIFY_BEGIN_RENDERING_ACTUAL_FRAME", StageFailure::passOn, [&] {
      BroadcastNotification(NOTIFY_BEGIN_RENDERING_ACTUAL_FRAME, static_cast<RenderGlobalContext*>(this));
    });
  }
  if (data.renderer && data.autoSaveNames) data.autoSaveNames->readAutoSaveNames(data.params);
  return 1;
}

// Needs a running sequence. The sizes are queried before the test for a progress callback, but
// nothing is logged without one.
void Kelo::logMemoryUse() {
  KUtils::ProgressCallback* progress = sequenceData->progress;
  const DWORD start = GetTickCount();
  const unsigned used = static_cast<unsigned>(getAllocatedMemory());
  const unsigned heap = static_cast<unsigned>(getHeapSize());
  const DWORD app = GetCOREInterface()->GetAppID();
  const char* host = app == kAPP_HOST ? "3dsmax" : app == kAPP_VIZ ? "3dsVIZ" : "<Unknown host>";
  if (!progress) return;
  // Shifting by 20 bits divides by 1048576 and drops the rest: 5000000 bytes are shown as 4
  // MBytes.
  progress->info("Memory used by %s at this time: %u bytes (%u MBytes)", host, used, used >> 20);
  progress->info("Memory allocated by %s at this time: %u bytes (%u MBytes)", host, heap, heap >> 20);
  // _heapchk checks the consistency of the whole heap, which can take noticeable time; the
  // duration logged next covers it and the size queries above.
  if (_heapchk() != _HEAPOK) progress->warning("Memory heap is reported damaged");
  progress->debug("Heap check: %u\n", static_cast<unsigned>(GetTickCount() - start));
}

void Kelo::setFrameContext(const KUtils::FrameData& frame) {
  const int width = frame.imageWidth, height = frame.imageHeight;
  projType = frame.orthographic ? PROJ_PARALLEL : PROJ_PERSPECTIVE;
  devWidth = width;
  devHeight = height;
  xc = static_cast<float>(width) * 0.5f;
  yc = static_cast<float>(height) * 0.5f;
  devAspect = frame.pixelAspect;
  // The perspective scale serves parallel projections too.
  xscale = -(static_cast<float>(width) * 0.5f) / std::tan(frame.fov * 0.5f);
  // For a 640 pixel wide image and a field of view of 90 degrees the tangent is 1, so xscale is
  // -320 and, at pixel aspect 1, yscale is 320.
  yscale = -frame.pixelAspect * xscale;
  // A field keeps its own centre and scales; the device is the whole frame.
  if (frame.fieldMask != 3) {
    // The frame record counts the field's own lines: a field of 240 lines gives a devHeight of 480
    // while yc stays 120. setRenderInfo doubles yc and yscale itself for that reason.
    devAspect *= 2.0f;
    devHeight *= 2;
  }
  camToWorld = toMatrix3(frame.cameraToWorld);
  worldToCam = toMatrix3(frame.worldToCamera);
  nearRange = frame.envRangeNear;
  farRange = frame.envRangeFar;
  frameDur = static_cast<float>(frame.shutterEnd - frame.shutterStart);
  globalLightLevel = Color(frame.globalLightLevel.r, frame.globalLightLevel.g, frame.globalLightLevel.b);
  time = static_cast<TimeValue>(frame.time);
  fieldRender = frame.fieldMask != 3;
  first_field = frame.firstPass;
  field_order = frame.fieldOrder;
}

void Kelo::findRenderChannels() {
  const KUtils::RenderChannelList& list = sequenceData->renderChannels.channels;
  for (int slot = 0; slot < renderChannelCount; slot++) {
    // A slot whose identifier no channel carries ends as -1, which also replaces an index left
    // from an earlier frame.
    int found = -1;
    // Of several channels with one identifier the last one wins.
    for (int i = list.count - 1; i >= 0 && found < 0; i--)
      if (list[i] && list[i]->getChannelId() == channelIds[slot]) found = i;
    renderChannelIndices[slot] = found;
  }
}

void Kelo::sendToRenderElements(const char* label, void (RenderElementHook::*hook)(KUtils::KeloRenderer*),
                                StageFailure failure) {
  IRenderElementMgr* elements = sequenceData->renderElements;
  // One guard spans the whole loop, so an exception from one element also keeps the elements after
  // it from being called.
  runGuarded(sequenceData->progress, 1, label, failure, [&] {
    for (int i = 0; elements && i < elements->NumRenderElements(); i++) {
      IRenderElement* element = elements->GetRenderElement(i);
      // The answer is untyped and cast straight to RenderElementHook, so an element must return
      // exactly that type for this identifier; elements that return null are skipped.
      void* answer = element ? element->GetInterface(RenderElementHookInterfaceId) : nullptr;
      if (!answer) continue;
      RenderElementHook* elementHook = static_cast<RenderElementHook*>(answer);
      if (elementHook->isEnabled()) (elementHook->*hook)(this);
      // Given back for disabled elements too, since the interface was already obtained to ask
      // whether they are enabled.
      element->ReleaseInterface(RenderElementHookInterfaceId, answer);
    }
  });
}
