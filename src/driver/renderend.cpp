/*
 * Closes a render sequence: sends renderEnd to the render elements, materials, instances and
 * objects, then RenderEnd to the host's items, and last frees what the sequence built. The tables
 * are freed at the end because the earlier loops still read them. No step checks for an abort, so
 * an aborted render is closed in full as well. freeData is also called when a sequence begins, and
 * so has to cope with tables that are already empty.
 */
#include "driver/kelo.h"

#include "driver/crashmarker.h"
#include "driver/guardedstage.h"
#include "driver/multimtldispatch.h"
#include "driver/renderelementhook.h"
#include "driver/renderfilter.h"
#include "driver/renderlight.h"
#include "driver/scenewalk.h"
#include "driver/sequencedata.h"
#include "geometry/krenderinstance.h"
#include "geometry/krendermtl.h"
#include "geometry/krenderobject.h"
#include "host/atmospheric.h"
#include "host/effect.h"
#include "host/mtl.h"
#include "host/toneop.h"
#include "sobrane/progresscallback.h"

#include <initializer_list>

namespace {

constexpr const char* sourceFile = ".\\src\\kelo";

}  // namespace

void Kelo::renderEnd() {
  KUtils::SequenceData& data = *sequenceData;
  KUtils::ProgressCallback* progress = data.progress;

  sendToRenderElements("Sending renderEnd() to render elements.", &RenderElementHook::renderEnd,
                       StageFailure::goOn);
  logLine(30000, "Calling renderEnd() on render materials.\n");
  runGuarded(progress, 1, "Calling renderEnd() on render materials", StageFailure::goOn, [&] {
    for (int i = 0; i < sceneMaterials.count; i++) {
      if (sceneMaterials[i]->SuperClassID() != MATERIAL_CLASS_ID) continue;
      if (KUtils::KRenderMtl* mtl = KUtils::getKRenderMtl(static_cast<Mtl*>(sceneMaterials[i]))) mtl->renderEnd(this);
    }
  });
  // Undoes prepareMultiMaterials, which ran before the materials got their renderBegin, so it
  // waits until they have had their renderEnd.
  releaseMultiMaterials(sceneMaterials);
  runGuarded(progress, 1, "Sending RenderEnd() to render instances", StageFailure::goOn, [&] {
    for (int i = 0; i < renderInstances.count; i++) renderInstances[i]->renderEnd(this);
  });
  runGuarded(progress, 1, "Sending RenderEnd() to render objects", StageFailure::goOn, [&] {
    for (int i = 0; i < renderObjects.count; i++) renderObjects[i].object->renderEnd(this);
  });
  sendRenderEnd();
  logLine(30000, "Unloading bitmaps.\n");
  // Drops only the list of pointers; the materials themselves are not deleted. Both the renderEnd
  // loop and releaseMultiMaterials need the entries, so this cannot move above them.
  sceneMaterials.freeMem();
  logLine(30000, "Freeing render instances and lights.\n");
  runGuarded(progress, 1, "Freeing render instances and lights", StageFailure::goOn, [&] { freeData(); });
}

void Kelo::sendRenderEnd() {
  KUtils::SequenceData& data = *sequenceData;
  KUtils::ProgressCallback* progress = data.progress;
  logLine(30000, "Sending RenderEnd().\n");
  indent();
  // The begin enumeration was preceded by clearing the same flag, and it is cleared again so that
  // this one starts from the same state.
  runGuarded(progress, 1, "Clearing ref flags for RenderEnd()", StageFailure::goOn,
             [&] { clearSequenceFlag(data, A_WORK1); });
  // The time is the start of the sequence, the same value that sendRenderBegin passed, not the
  // time of the last frame.
  RenderCallEnum enumeration(RenderCallEnum::Call::renderEnd, static_cast<TimeValue>(data.timeStart), 0,
                             !data.mtlEditRender);
  // Unlike its counterpart in sendRenderBegin, this has no stop flag, so an abort does not keep
  // later items from being told of the end.
  auto sendItems = [&](const char* line, const char* label, std::initializer_list<ReferenceMaker*> items) {
    logLine(30000, line);
    runGuarded(progress, 1, label, StageFailure::goOn, [&] {
      for (ReferenceMaker* item : items) enumeration.send(item);
    });
  };
  // This walks the host's tree from sceneRoot, not the renderInstances table, whose entries had
  // their renderEnd earlier.
  runGuarded(progress, 1, "Sending RenderEnd() to render instances", StageFailure::goOn,
             [&] { enumeration.sendTree(data.sceneRoot, data); });
  runGuarded(progress, 1, "Sending RenderEnd() to camera node", StageFailure::goOn,
             [&] { enumeration.sendTree(data.cameraNode, data); });
  sendItems("Sending RenderEnd() to atmospheric effects.\n", "Sending RenderEnd() to atmospheric effects",
            {data.atmosphere});
  sendItems("Sending RenderEnd() to render effects.\n", "Sending RenderEnd() to render effects", {data.renderEffect});
  sendItems("Sending RenderEnd() to the tone operator.\n", "Sending RenderEnd() to the tone operator",
            {data.toneOperator});
  sendItems("Sending RenderEnd() to environment maps.\n", "Sending RenderEnd() to environment maps",
            {data.environmentMap, data.giEnvironment, data.reflectEnvironment, data.refractEnvironment});
  outdent();
}

// Each table is left empty, so a second call in a row finds nothing to release. Instances go
// before objects, because an instance is deleted through its renderObject.
void Kelo::freeData() {
  KUtils::ProgressCallback* progress = sequenceData->progress;
  markCrashSite(progress, sourceFile, 367, "Kelo::freeData(), clearing render instances.");
  for (int i = 0; i < renderInstances.count; i++) {
    KRenderInstance* instance = renderInstances[i];
    // The slot is cleared before the instance is deleted, so the table never holds a pointer to a
    // deleted instance.
    renderInstances[i] = nullptr;
    instance->renderObject->deleteRenderInstance(instance);
  }
  renderInstances.freeMem();
  for (int i = 0; i < renderObjects.count; i++) {
    const RenderObjectRecord& record = renderObjects[i];
    // A native object came from its source through an interface and is handed back there under the
    // same id; the others belong to the driver and are deleted.
    if (record.native)
      record.source->ReleaseInterface(KRenderObjectInterfaceId, record.object);
    else
      delete record.object;
  }
  renderObjects.freeMem();
  markCrashSite(progress, sourceFile, 383, "Kelo::freeData(), clearing render lights.");
  for (int i = 0; i < renderLights.Count(); i++) {
    renderLights[i]->freeData();
    delete renderLights[i];
  }
  // The table holds plain pointers, so the lights are deleted one by one first, and this then
  // removes the stale entries.
  renderLights = Tab<KRenderLightObj*>();
  markCrashSite(progress, sourceFile, 391, "Kelo::freeData(), clearing render settings.");
  for (int i = 0; i < renderSettings.count; i++)
    renderSettings[i].object->ReleaseInterface(RenderSettingsInterfaceId, renderSettings[i].settings);
  renderSettings.freeMem();
  // Cleared along with the instances so that it cannot outlast them.
  bakeInstance = nullptr;
}
