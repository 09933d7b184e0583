/*
 * Opens a render sequence: tells the host's items that rendering begins, gives back what an
 * earlier sequence left, fills the tables of lights, objects and instances from the scene, and
 * then sends renderBegin to what was collected. The order matters, because the light lists of the
 * instances are sized from the finished renderLights, and the materials are gathered from the
 * instances and lights. The tables are members of Kelo and stay filled until freeData empties
 * them. An abort check that returns early leaves behind what was built up to then.
 */
#include "driver/kelo.h"

#include "driver/guardedstage.h"
#include "driver/multimtldispatch.h"
#include "driver/renderelementhook.h"
#include "driver/renderfilter.h"
#include "driver/renderlight.h"
#include "driver/scenescan.h"
#include "driver/scenewalk.h"
#include "driver/sequencedata.h"
#include "geometry/krendermtl.h"
#include "geometry/krenderinstance.h"
#include "geometry/krenderobject.h"
#include "host/atmospheric.h"
#include "host/effect.h"
#include "host/exclist.h"
#include "host/lightobject.h"
#include "host/mtl.h"
#include "host/toneop.h"
#include "sobrane/progresscallback.h"

#include <initializer_list>
#include <string>

namespace {

// Materials and maps of these classes are known not to work with the renderer.
const Class_ID incompatibleClasses[] = {
    Class_ID(0x27190ff4, 0x329b106e),
    Class_ID(0, 0x284441bc),
    Class_ID(0x13d11bbe, 0x691e3037),
};

bool isIncompatible(const Class_ID& id) {
  for (const Class_ID& incompatible : incompatibleClasses)
    if (id == incompatible) return true;
  return false;
}

// Whether node is affected by the light's exclusion list: listed itself or, when not and it is a
// group member, through its parent; an inclusion list affects the nodes it does not list.
bool excludedBy(const ExclList& list, INode* node) {
  // FindNode answers a negative index for a node that is not listed. Only the direct parent is
  // tried after that, not ancestors further up.
  bool listed = list.FindNode(node) >= 0;
  if (!listed && node->IsGroupMember()) listed = list.FindNode(node->GetParentNode()) >= 0;
  return list.TestFlag(NT_INCLUDE) ? !listed : listed;
}

}  // namespace

void Kelo::renderBegin() {
  KUtils::SequenceData& data = *sequenceData;
  KUtils::ProgressCallback* progress = data.progress;
  const TimeValue t = static_cast<TimeValue>(data.timeStart);

  sendRenderBegin();

  // The sequence end leaves the tables empty; a sequence begun again without an end left its
  // scene behind, which is given back here as the end would have.
  releaseMultiMaterials(sceneMaterials);
  freeData();
  // The list can be emptied only after releaseMultiMaterials has read it. Without this,
  // collectSceneMaterials would append to the entries of the earlier sequence.
  sceneMaterials.setCount(0);
  // An abort during sendRenderBegin takes effect only here, once the old tables are gone, so even
  // an aborted begin keeps nothing of the previous scene.
  if (aborted()) return;

  logLine(30000, "Adding global illumination light\n");
  KRenderLightObj* gi = new KRenderLightObj;
  gi->initGI(&giLight, this);
  // renderLights owns its lights, and freeData deletes them. The global illumination light is
  // appended to the emptied list and so always has index 0.
  renderLights.Append(1, &gi);
  logLine(30000, "Light added to light list.\n");

  logLine(30000, "Scanning scene.\r\n");
  indent();
  sceneLightCount = 0;
  runGuarded(progress, 1, "Scanning scene", StageFailure::goOn, [&] {
    if (progress) progress->setTitle("Scanning scene...");
    // With no scene root the scan is skipped and the begin goes on with empty object tables;
    // default lights can still be added, since sceneLightCount stays 0.
    if (data.sceneRoot) SceneScan(*this, data).run(data.sceneRoot);
  });
  outdent();
  if (aborted()) return;

  if (progress) {
    progress->logMessage(0, 20000, "%i render object(s)\r\n", renderObjects.count);
    progress->logMessage(0, 20000, "%i render instance(s)\r\n", renderInstances.count);
    progress->logMessage(0, 20000, "%i render light(s)\r\n", renderLights.Count());
  }
  // The test uses sceneLightCount and not renderLights.Count(), which is at least 1 by now because
  // of the global illumination light.
  if (sceneLightCount == 0 && data.params.options_defaultLights) {
    if (progress) progress->logMessage(0, 20000, "Adding %i default light(s)\n", data.numDefaultLights);
    for (int i = 0; i < data.numDefaultLights; i++) {
      KRenderLightObj* light = new KRenderLightObj;
      light->initDefault(data.defaultLights[i], this);
      renderLights.Append(1, &light);
      logLine(30000, "Light added to light list.\n");
    }
  }

  logLine(30000, "Setting up lights for render instances\n");
  // Must follow the last append to renderLights: a light added later would be in no instance's
  // lists.
  runGuarded(progress, 1, "Setting up instance lights", StageFailure::goOn, [&] { setUpInstanceLights(); });
  if (aborted()) return;

  runGuarded(progress, 1, "Collecting scene materials", StageFailure::goOn, [&] { collectSceneMaterials(); });
  warnIncompatibleMaterials();

  runGuarded(progress, 1, "Calling renderBegin() on render materials", StageFailure::goOn, [&] {
    for (int i = 0; i < sceneMaterials.count; i++) {
      // The list holds texture maps as well, and the cast to Mtl is valid only for entries of the
      // material superclass. Materials for which getKRenderMtl answers null are passed over.
      if (sceneMaterials[i]->SuperClassID() != MATERIAL_CLASS_ID) continue;
      if (KUtils::KRenderMtl* mtl = KUtils::getKRenderMtl(static_cast<Mtl*>(sceneMaterials[i])))
        mtl->renderBegin(t, this);
    }
  });
  runGuarded(progress, 1, "Sending renderBegin() to render objects", StageFailure::goOn, [&] {
    for (int i = 0; i < renderObjects.count; i++) renderObjects[i].object->renderBegin(t, this);
  });
  runGuarded(progress, 1, "Sending renderBegin() to render instances", StageFailure::goOn, [&] {
    for (int i = 0; i < renderInstances.count; i++) renderInstances[i]->renderBegin(t, this);
  });
  sendToRenderElements("Sending renderBegin() to render elements.", &RenderElementHook::renderBegin,
                       StageFailure::goOn);
}

void Kelo::sendRenderBegin() {
  KUtils::SequenceData& data = *sequenceData;
  KUtils::ProgressCallback* progress = data.progress;
  logLine(30000, "Sending RenderBegin().\n");
  indent();
  runGuarded(progress, 1, "Clearing ref flags for RenderBegin()", StageFailure::goOn,
             [&] { clearSequenceFlag(data, A_WORK1); });
  if (!aborted()) {
    // A material editor render passes RENDERBEGIN_IN_MEDIT and false as the last argument, any
    // other render 0 and true. sendRenderEnd derives its last argument in the same way.
    RenderCallEnum enumeration(RenderCallEnum::Call::renderBegin, static_cast<TimeValue>(data.timeStart),
                               data.mtlEditRender ? RENDERBEGIN_IN_MEDIT : 0, !data.mtlEditRender);
    // Each step of the host items ends with an abort check; an abort sends nothing further.
    bool stop = false;
    // stop is set within one step and read at the start of the next, so an abort noticed after the
    // atmosphere skips the effects, the environment maps and the tone operator.
    auto sendItems = [&](const char* line, const char* label, std::initializer_list<ReferenceMaker*> items) {
      if (stop) return;
      logLine(30000, line);
      runGuarded(progress, 1, label, StageFailure::goOn, [&] {
        for (ReferenceMaker* item : items) enumeration.send(item);
        stop = aborted();
      });
    };
    runGuarded(progress, 1, "Sending RenderBegin() to scene", StageFailure::goOn,
               [&] { enumeration.sendTree(data.sceneRoot, data); });
    runGuarded(progress, 1, "Sending RenderBegin() to camera node", StageFailure::goOn,
               [&] { enumeration.sendTree(data.cameraNode, data); });
    sendItems("Sending RenderBegin() to atmospheric effects.\n", "Sending RenderBegin() to atmospheric effects",
              {data.atmosphere});
    sendItems("Sending RenderBegin() to render effects.\n", "Sending RenderBegin() to render effects",
              {data.renderEffect});
    sendItems("Sending RenderBegin() to environment maps.\n", "Sending RenderBegin() to environment maps",
              {data.environmentMap, data.giEnvironment, data.reflectEnvironment, data.refractEnvironment});
    sendItems("Sending RenderBegin() to the tone operator.\n", "Sending RenderBegin() to the tone operator",
              {data.toneOperator});
  }
  outdent();
}

// The cast is unchecked, so callers must pass only nodes whose base object is a light. A light
// that is switched off adds nothing. One whose init fails is deleted here, because it never
// reached renderLights, which would otherwise free it.
void Kelo::addSceneLight(INode* node) {
  if (!static_cast<LightObject*>(baseObjectOf(node))->GetUseLight()) return;
  KRenderLightObj* light = new KRenderLightObj;
  if (!light->init(node, this, -1)) {
    delete light;
    return;
  }
  renderLights.Append(1, &light);
  logLine(30000, "Light added to light list.\n");
}

void Kelo::setUpInstanceLights() {
  const int count = renderLights.Count();
  for (int i = 0; i < renderInstances.count; i++) {
    KRenderInstance& instance = *renderInstances[i];
    // A light adds at most one entry to each list, so count slots are enough even when all the
    // lights land in the same one.
    instance.allocLightLists(count);
    INode* node = instance.GetINode();
    for (int l = 0; l < count; l++) {
      KRenderLightObj* light = renderLights[l];
      ObjLightDesc* desc = light->getDescriptor();
      // A light without a descriptor or without an exclusion list keeps both flags true, so it
      // lights the instance and casts its shadow.
      const ExclList* list = desc ? desc->GetExclList() : nullptr;
      bool lit = true, casts = true;
      if (list && excludedBy(*list, node)) {
        // Illumination and shadow casting are decided separately. With only NT_AFFECT_SHADOWCAST
        // set, an excluded instance gets the light in both lights and shadowExcluded; with both
        // flags set, in illumExcluded and shadowExcluded. Each light ends up in exactly one of
        // lights and illumExcluded.
        lit = !list->TestFlag(NT_AFFECT_ILLUM);
        casts = !list->TestFlag(NT_AFFECT_SHADOWCAST);
      }
      if (lit)
        instance.lights[instance.numLights++] = light;
      else
        instance.illumExcluded[instance.numIllumExcluded++] = light;
      if (!casts) instance.shadowExcluded[instance.numShadowExcluded++] = light;
    }
  }
}

void Kelo::collectSceneMaterials() {
  KUtils::SequenceData& data = *sequenceData;
  for (int i = 0; i < renderInstances.count; i++) {
    KRenderInstance* instance = renderInstances[i];
    // The walk from the node may well meet this material again; repeats are accepted while
    // collecting and removed in one pass at the end.
    if (instance->mtl) sceneMaterials.append(instance->mtl);
    collectMaterialsBelow(instance->GetINode());
  }
  if (data.overrideMtl) collectMaterialsBelow(data.overrideMtl);
  for (int i = 0; i < renderLights.Count(); i++)
    if (INode* node = renderLights[i]->getNode()) collectMaterialsBelow(node);
  ReferenceMaker* environment[] = {data.atmosphere,    data.renderEffect,       data.environmentMap,
                                   data.toneOperator,  data.giEnvironment,      data.reflectEnvironment,
                                   data.refractEnvironment};
  for (ReferenceMaker* item : environment)
    if (item) collectMaterialsBelow(item);

  // A duplicate is replaced by the last entry, which is then compared in its place.
  for (int i = 1; i < sceneMaterials.count;) {
    // For A, B, A, C the second A is found at i = 2: C moves into its slot, the count drops to 3,
    // and i stays at 2 so that C is checked too, leaving A, B, C. The order of the list is
    // therefore not kept in general.
    int earlier = 0;
    while (earlier < i && sceneMaterials[earlier] != sceneMaterials[i]) earlier++;
    if (earlier < i)
      sceneMaterials[i] = sceneMaterials[--sceneMaterials.count];
    else
      i++;
  }
  // Comes after the duplicates are gone, so each material is handed over once. The same list later
  // goes to releaseMultiMaterials.
  prepareMultiMaterials(sceneMaterials);
}

// Walks the references depth first and appends a material or map before those below it. target
// must not be null. Something shared by several owners is walked and appended once for each path
// that leads to it. The recursion ends because the host's reference graph has no cycles.
void Kelo::collectMaterialsBelow(ReferenceMaker* target) {
  const SClass_ID superClass = target->SuperClassID();
  if (superClass == MATERIAL_CLASS_ID || superClass == TEXMAP_CLASS_ID)
    sceneMaterials.append(static_cast<MtlBase*>(target));
  for (int i = target->NumRefs() - 1; i >= 0; i--)
    if (ReferenceMaker* below = target->GetReference(i)) collectMaterialsBelow(below);
}

void Kelo::warnIncompatibleMaterials() {
  KUtils::ProgressCallback* progress = sequenceData->progress;
  // The warnings have nowhere to go without a progress callback, so the list is not even searched.
  if (!progress) return;
  for (int i = 0; i < sceneMaterials.count; i++) {
    MtlBase* entry = sceneMaterials[i];
    if (!isIncompatible(entry->ClassID())) continue;
    std::string className;
    entry->GetClassName(className);
    progress->warning("%s \"%s\" (%s) is not compatible with Kelo and may cause problems\n",
                      entry->SuperClassID() == MATERIAL_CLASS_ID ? "Material" : "Texture map", entry->GetName(),
                      className.c_str());
  }
}
