/*
 * Renders proxy nodes from a mesh file that is opened for one frame at a time. The render object's
 * frameBegin opens the store; each instance samples its node's transform over the shutter, and
 * compileGeometry hands the store and the samples to the still or the moving set and registers
 * that set with the ray server. The sets work on the object's store, so an instance's frameEnd,
 * which also logs the load count, has to come before the object's frameEnd deletes it.
 */
#include "proxy/proxyrenderobject.h"

#include "driver/hostvalues.h"
#include "foundation/debugoutput.h"
#include "geometry/corerecords.h"
#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "host/logsys.h"
#include "host/inode.h"
#include "host/object.h"
#include "host/paramblock.h"
#include "proxy/meshvoxelstore.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/progresscallback.h"
#include "sobrane/raycaster.h"

namespace {

// The proxy's fileName parameter.
constexpr ParamID fileNameParam = 0;

const char* proxyFileName(Object* object, TimeValue t) {
  IParamBlock2* block = object ? object->GetParamBlock(0) : nullptr;
  const char* name = nullptr;
  Interval valid = FOREVER;
  // Null when the object, its block or the value is missing; frameBegin then opens nothing but
  // still warns.
  if (!block || !block->GetValue(fileNameParam, t, name, valid)) return nullptr;
  return name;
}

}  // namespace

ProxyRenderObject::~ProxyRenderObject() { deleteMeshVoxelStore(store); }

KRenderInstance* ProxyRenderObject::newRenderInstance(INode* instanceNode, KUtils::KeloCore* core, int renderID) {
  ProxyRenderInstance* instance = new ProxyRenderInstance;
  if (!instance->init(this, instanceNode, core, renderID)) {
    delete instance;
    return nullptr;
  }
  return instance;
}

void ProxyRenderObject::deleteRenderInstance(KRenderInstance* instance) { delete instance; }

void ProxyRenderObject::frameBegin(int time, KUtils::KeloCore* core) {
  KRenderObject::frameBegin(time, core);
  // Closes a store left by a frame that never reached its end, before the pointer is overwritten.
  deleteMeshVoxelStore(store);
  store = nullptr;
  const char* name = proxyFileName(object, static_cast<TimeValue>(time));
  MeshVoxelStore* opened = newMeshVoxelStore();
  if (!opened) return;
  if (name && opened->open(name)) {
    store = opened;
    return;
  }
  if (name) {
    BitmapInfo resolved(name);
    // The name did not open as it stands, so the path that the host resolves it to gets a try,
    // with the same store object.
    if (BMMGetFullFilename(&resolved) && opened->open(resolved.Name())) {
      store = opened;
      return;
    }
  }
  // The member store stays null from here on, which makes compileGeometry skip the node.
  deleteMeshVoxelStore(opened);
  // The render goes on without the node; the user learns of it in the log and the host's log.
  char text[1100];
  boundedPrintf(text, sizeof text, "Failed to initialize proxy object \"%s\" with file \"%s\"\n", nodeNames,
                name ? name : "");
  // The text goes through %s because node or file names may hold percent signs, which would be
  // read as formats.
  if (KUtils::ProgressCallback* log = coreProgress(core)) log->warning("%s", text);
  GetCOREInterface()->Log()->LogEntry(SYSLOG_WARN, FALSE, "Kelo", "%s", text);
}

void ProxyRenderObject::frameEnd(KUtils::KeloCore* core) {
  KRenderObject::frameEnd(core);
  deleteMeshVoxelStore(store);
  store = nullptr;
}

void ProxyRenderObject::renderEnd(KUtils::KeloCore* core) {
  KRenderObject::renderEnd(core);
  deleteMeshVoxelStore(store);
  store = nullptr;
}

ProxyRenderObject& ProxyRenderInstance::object() const { return *static_cast<ProxyRenderObject*>(renderObject); }

Interval ProxyRenderInstance::MeshValidity() { return FOREVER; }

Point3 ProxyRenderInstance::GetFaceNormal(int) { return Point3(0.0f, 0.0f, 0.0f); }

Point3 ProxyRenderInstance::GetFaceVertNormal(int, int) { return Point3(0.0f, 0.0f, 0.0f); }

void ProxyRenderInstance::GetFaceVertNormals(int, Point3[3]) {}

Point3 ProxyRenderInstance::GetCamVert(int) { return Point3(0.0f, 0.0f, 0.0f); }

void ProxyRenderInstance::GetObjVerts(int, Point3[3]) {}

void ProxyRenderInstance::GetCamVerts(int, Point3[3]) {}

void ProxyRenderInstance::frameBegin(int time, KUtils::KeloCore* core) {
  KRenderInstance::frameBegin(time, core);
  const KUtils::KeloFrameData* frame = coreFrame(core);
  const double start = frame ? frame->shutterStart : time;
  const double end = frame ? frame->shutterEnd : time;
  const int count = std::max(getNumGeometrySamples(core), 1);
  samples.clear();
  for (int i = 0; i < count; i++) {
    const double d = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
    // With a shutter from 100 to 200 and 3 samples the times are 100, 150 and 200; a single sample
    // uses the start. The cast drops fractions of a tick.
    samples.push_back(toTransform(node->GetObjTMAfterWSM(static_cast<TimeValue>(d * end + (1.0 - d) * start))));
  }
}

void ProxyRenderInstance::compileGeometry(KUtils::KeloCore* core) {
  // Cleared first, so that a frame which adds no set logs no load count.
  frameLoader = nullptr;
  KUtils::KeloSequenceData* sequence = coreSequence(core);
  MeshVoxelStore* store = object().store;
  if (!sequence || !sequence->rayServer || !store || visibility == 0.0f || samples.empty()) return;
  KUtils::RayServerInterface* server = sequence->rayServer;
  if (samples.size() > 1) {
    moving.init(store, static_cast<int>(samples.size()), samples.data(), sequence->threadManager, &hits);
    moving.loader.resetLoads();
    frameLoader = &moving.loader;
    // The server is given the address of a member, so the instance must outlive the server's use
    // of the set.
    server->addMovingGenerator(&moving, nullptr, server->newId());
  } else {
    still.init(store, samples.front(), sequence->threadManager, &hits);
    still.loader.resetLoads();
    frameLoader = &still.loader;
    server->addStaticGenerator(&still, nullptr, server->newId());
  }
}

void ProxyRenderInstance::frameEnd(KUtils::KeloCore* core) {
  KRenderInstance::frameEnd(core);
  if (frameLoader)
    if (KUtils::ProgressCallback* log = coreProgress(core))
      log->logMessage(0, 30000, "Proxy \"%s\": %d of %d voxels loaded\n", name, frameLoader->loads(),
                      frameLoader->source->getNumVoxels());
  frameLoader = nullptr;
  still.clear();
  moving.freeData();
}
