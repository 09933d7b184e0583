/*
 * Turns the host's node tree into the driver's render objects and instances. run() first clears
 * A_WORK1, then walks the tree; the flag marks what was examined, so a node reached both through
 * the tree and through a reference is collected once. Lights and render settings go straight to
 * the driver, while other nodes that evaluate to an object become records. The two create passes
 * then read the records in order: the instances need the render object that the pass before them
 * stored in the record.
 */
#include "driver/scenescan.h"

#include "driver/kelo.h"
#include "driver/renderfilter.h"
#include "driver/scenewalk.h"
#include "driver/sequencedata.h"
#include "geometry/krenderinstance.h"
#include "geometry/krenderobject.h"
#include "geometry/multisamplemeshobject.h"
#include "geometry/staticmeshrenderobject.h"
#include "proxy/keloproxy.h"
#include "proxy/proxyrenderobject.h"
#include "sobrane/progresscallback.h"

#include <cstring>
#include <unordered_map>

namespace {

// The node-name list of a render object grows while it is shorter than this.
constexpr size_t nodeNamesGrowLimit = 80;

// The length is tested before the name goes in, so a list of 79 characters still takes one more
// name, cut where the buffer ends. numNodes counts on after the list has stopped growing.
void addNodeName(KRenderObject& object, const char* name) {
  const size_t length = std::strlen(object.nodeNames);
  if (length < nodeNamesGrowLimit) {
    const size_t room = sizeof object.nodeNames - 1 - length;
    std::strncat(object.nodeNames, object.numNodes ? ", " : "", room);
    std::strncat(object.nodeNames, name, sizeof object.nodeNames - 1 - std::strlen(object.nodeNames));
  }
  object.numNodes++;
}

}  // namespace

SceneScan::SceneScan(Kelo& driver, KUtils::SequenceData& data)
    : driver(driver), data(data), startTime(static_cast<TimeValue>(data.timeStart)) {}

void SceneScan::run(INode* root) {
  clearFlagInTree(root, A_WORK1);
  visitNode(root);
  createRenderObjects();
  createInstances();
}

void SceneScan::visitNode(INode* node) {
  for (int i = 0; i < node->NumberOfChildren(); i++) visitNode(node->GetChildNode(i));
  walkReferences(node);
  examine(node);
}

void SceneScan::walk(ReferenceMaker* target) {
  if (target->TestAFlag(A_WORK1)) return;
  walkReferences(target);
  examine(target);
}

void SceneScan::walkReferences(ReferenceMaker* maker) {
  for (int i = maker->NumRefs() - 1; i >= 0; i--)
    if (ReferenceMaker* target = maker->GetReference(i)) walk(target);
}

void SceneScan::examine(ReferenceMaker* target) {
  if (target->TestAFlag(A_WORK1)) return;
  // The mark comes before the filter, so a node that fails the filter is not tested a second time
  // either.
  target->SetAFlag(A_WORK1);
  BaseInterface* nodeInterface = target->GetInterface(INODE_INTERFACE);
  if (!nodeInterface) return;
  INode* node = static_cast<INode*>(nodeInterface);
  if (passesRenderFilter(node, data)) collect(node);
}

void SceneScan::collect(INode* node) {
  Object* base = baseObjectOf(node);
  if (void* settings = base->GetInterface(RenderSettingsInterfaceId)) {
    driver.renderSettings.append({static_cast<RenderSettingsInterface*>(settings), base});
    if (data.progress) data.progress->debug("Render settings node found (\"%s\")\n", node->GetName());
    return;
  }
  if (base->SuperClassID() == LIGHT_CLASS_ID) {
    driver.sceneLightCount++;
    driver.addSceneLight(node);
    return;
  }
  // Evaluation can yield another object than the base object, with references that the node's own
  // walk did not meet. Nodes found through them are recorded ahead of this one.
  Object* object = node->EvalWorldState(startTime).obj;
  if (!object) return;
  walkReferences(object);
  examine(object);
  const int unshared = object->SuperClassID() == GEOMOBJECT_CLASS_ID ? object->IsInstanceDependent() : 0;
  records.append({node, object, nullptr, unshared});
}

void SceneScan::createRenderObjects() {
  // The first record of each object, which the later records of a shared object take theirs from.
  std::unordered_map<Object*, int> firstRecord;
  for (int i = 0; i < records.count; i++) {
    Record& record = records[i];
    const auto [first, isFirst] = firstRecord.try_emplace(record.object, i);
    // With two nodes of one shared object, record 0 makes the render object and record 1 finds
    // index 0 in the map and takes it. When the first attempt gave null, the later record tries
    // again with its own node.
    if (!record.unshared && !isFirst) record.renderObject = records[first->second].renderObject;
    if (!record.renderObject) {
      int native = 0;
      if (KRenderObject* made = makeRenderObject(record.object, record.node, native)) {
        // The count before the append is the index that the object is about to get.
        made->id = static_cast<unsigned>(driver.renderObjects.count);
        made->nodeNames[0] = '\0';
        made->numNodes = 0;
        driver.renderObjects.append({made, native, native ? record.object : nullptr});
        record.renderObject = made;
      }
    }
    if (record.renderObject) addNodeName(*record.renderObject, record.node->GetName());
  }
}

// A render object that init refuses goes back the way it came: the driver's own is deleted, the
// host object's is released through that object. native becomes 1 only after success, so the
// caller's 0 stands whenever null is returned.
KRenderObject* SceneScan::makeRenderObject(Object* object, INode* node, int& native) {
  if (!object->IsRenderable()) return nullptr;
  void* own = object->GetInterface(KRenderObjectInterfaceId);
  if (!own) {
    // The driver's own render object; it is destroyed with the driver's scene. A proxy reads its
    // file; a mesh is sampled across the shutter interval with motion blur.
    KRenderObject* made = object->ClassID() == keloProxyClassId ? new ProxyRenderObject
                          : data.params.moblur_on ? static_cast<KRenderObject*>(new MultiSampleMeshObject)
                                                  : new StaticMeshRenderObject;
    if (made->init(ObjectState(object), node, &driver)) return made;
    delete made;
    return nullptr;
  }
  KRenderObject* renderObject = static_cast<KRenderObject*>(own);
  if (!renderObject->init(ObjectState(object), node, &driver)) {
    object->ReleaseInterface(KRenderObjectInterfaceId, renderObject);
    return nullptr;
  }
  native = 1;
  return renderObject;
}

void SceneScan::createInstances() {
  for (int i = 0; i < records.count; i++) {
    const Record& record = records[i];
    if (!record.renderObject) continue;
    // A null instance is not appended, so its index goes to the next one and the indices stay
    // without gaps.
    KRenderInstance* instance = record.renderObject->newRenderInstance(record.node, &driver, driver.renderInstances.count);
    if (instance) driver.renderInstances.append(instance);
  }
}
