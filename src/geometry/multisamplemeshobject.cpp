/*
 * Evaluates a node at several times inside the shutter interval and gives each instance either one
 * fixed mesh or a chain of moving ones. renderBegin allocates the mesh samples; the object's
 * frameBegin fills them and sets usedSamples, which the instance's frameBegin then reads, so the
 * object has to go first. The instance builds its render meshes anew each frame and drops them in
 * frameEnd, while the object keeps its samples for later frames as long as their validity reaches
 * the shutter's end.
 */
#include "geometry/multisamplemeshobject.h"

#include "driver/hostvalues.h"
#include "foundation/debugoutput.h"
#include "geometry/corerecords.h"
#include "geometry/fixedrendermesh.h"
#include "geometry/movingrendermesh.h"
#include "geometry/rendermeshfactory.h"
#include "host/inode.h"
#include "host/object.h"
#include "sobrane/keloframedata.h"
#include "sobrane/progresscallback.h"

namespace {

// The core's shutter interval in ticks; 0 to 0 without a frame.
struct Shutter {
  double start = 0.0, end = 0.0;

  // The conversion drops the fraction: 10.75 becomes tick 10.
  TimeValue startTick() const { return static_cast<TimeValue>(start); }
  TimeValue endTick() const { return static_cast<TimeValue>(end); }
};

Shutter shutterOf(KUtils::KeloCore* core) {
  const KUtils::KeloFrameData* frame = coreFrame(core);
  return frame ? Shutter{frame->shutterStart, frame->shutterEnd} : Shutter{};
}

// The geometry samples that the node's properties ask for under the core's sequence.
int nodeSamples(INode* node, KUtils::KeloCore* core) {
  const KUtils::KeloSequenceData* sequence = coreSequence(core);
  // Without a sequence, one sample stands in for the sequence-wide setting.
  return nodeGeometrySamples(node, sequence ? sequence->params.moblur_geomSamples : 1);
}

// Fewer than one sample would leave the node without geometry: it renders from one static sample
// instead, and the log says so.
int atLeastOneSample(int samples, INode* node, KUtils::KeloCore* core) {
  if (samples >= 1) return samples;
  if (KUtils::ProgressCallback* log = coreProgress(core))
    log->warning("Node \"%s\" asks for %i geometry samples; it is rendered from one static sample.\n",
                 node->GetName(), samples);
  return 1;
}

// format has to take a string and then an integer, in that order, for the node's name and the
// time.
void reportEvaluation(KUtils::KeloCore* core, const char* format, INode* node, TimeValue time) {
  KUtils::ProgressCallback* log = coreProgress(core);
  if (!log) return;
  char text[600];
  boundedPrintf(text, sizeof text, format, node->GetName(), time);
  log->reportException(1, text);
}

}  // namespace

MultiSampleMeshObject::~MultiSampleMeshObject() { object = nullptr; }

int MultiSampleMeshObject::init(const ObjectState& os, INode* objectNode, KUtils::KeloCore* core) {
  if (!os.obj) return 0;
  const SClass_ID superClass = os.obj->SuperClassID();
  // Unsupported objects are turned away before the base init runs, so a return of 0 leaves this
  // object unchanged.
  if (superClass != GEOMOBJECT_CLASS_ID && superClass != SHAPE_CLASS_ID) return 0;
  KRenderObject::init(os, objectNode, core);
  numSamples = atLeastOneSample(nodeSamples(objectNode, core), objectNode, core);
  return 1;
}

KRenderInstance* MultiSampleMeshObject::newRenderInstance(INode* instanceNode, KUtils::KeloCore* core, int renderID) {
  MultiSampleMeshInstance* instance = new MultiSampleMeshInstance;
  // A failed instance is deleted here because the caller receives only null and could not release
  // it.
  if (!instance->init(this, instanceNode, core, renderID)) {
    delete instance;
    return nullptr;
  }
  return instance;
}

void MultiSampleMeshObject::deleteRenderInstance(KRenderInstance* instance) { delete instance; }

void MultiSampleMeshObject::renderBegin(int, KUtils::KeloCore*) {
  // The array's size comes from init, which therefore has to run first. Setting validity to NEVER
  // makes the first frameBegin evaluate the object.
  meshInfos = std::make_unique<StaticMeshInfo[]>(static_cast<size_t>(numSamples));
  usedSamples = 0;
  validity = NEVER;
}

void MultiSampleMeshObject::renderEnd(KUtils::KeloCore*) {
  meshInfos.reset();
  numSamples = 0;
  usedSamples = 0;
}

void MultiSampleMeshObject::frameBegin(int time, KUtils::KeloCore* core) {
  if (!meshInfos) return;
  const Shutter shutter = shutterOf(core);
  const TimeValue start = shutter.startTick();
  // The existing samples are reused when their validity reaches this shutter's end, so an object
  // that is valid forever is evaluated in the first frame only.
  if (validity.InInterval(shutter.endTick())) return;
  for (int i = 0; i < usedSamples; i++) meshInfos[i].freeMem();
  // The chain is made anew: a sample left out this time must not lead to a stale one.
  for (int i = 0; i < numSamples; i++) meshInfos[i].nextSample = nullptr;

  // An evaluation that throws leaves a null object and an empty validity, so the frame goes on and
  // the next one evaluates again.
  try {
    object = node->EvalWorldState(start, TRUE).obj;
    validity = object ? object->ObjectValidity(start) : NEVER;
  } catch (...) {
    object = nullptr;
    validity = NEVER;
    reportEvaluation(core, "Calling EvalWorldState() for node \"%s\" at time %i", node, time);
  }
  updateTime = time;

  // One sample is enough when the object holds still through the shutter. No further evaluation
  // follows in this frame, so update is told not to keep a copy.
  if (numSamples == 1 || validity.InInterval(shutter.endTick())) {
    usedSamples = 1;
    meshInfos[0].update(node, object, start, core, 0);
    meshInfos[0].sampleTime = 0.0f;
    return;
  }

  // Every sample keeps its own copy: the host reuses its mesh for the next evaluation.
  meshInfos[0].update(node, object, start, core, 1);
  meshInfos[0].sampleTime = 0.0f;
  usedSamples = numSamples;
  const int steps = usedSamples - 1;
  for (int i = 1; i < usedSamples; i++) {
    StaticMeshInfo& previous = meshInfos[i - 1];
    // A particle mesh moves its vertices by their own velocities over the last step.
    if (i == steps && !previous.particleVelocity.empty()) break;
    // For a shutter from 100 to 260 and 5 samples there are 4 steps, and sample 1 falls on 100 +
    // 160 * 1 / 4 = 140.
    const TimeValue t = static_cast<TimeValue>(shutter.start + (shutter.end - shutter.start) * i / steps);
    try {
      object = node->EvalWorldState(t, TRUE).obj;
    } catch (...) {
      reportEvaluation(core, "Calling EvalWorldState() for node '%s' at time %i", node, t);
    }
    updateTime = t;
    meshInfos[i].update(node, object, t, core, 1);
    previous.nextSample = &meshInfos[i];
    meshInfos[i].sampleTime = static_cast<float>(i) / static_cast<float>(steps);
  }
}

StaticMeshInfo* MultiSampleMeshObject::sampleMesh(int i) const {
  // With a single used sample each index leads to mesh 0. A rigid object on a moving node thus
  // shares one mesh among several placements: an instance with 3 samples gets the same mesh three
  // times.
  const int index = usedSamples > 1 ? i : 0;
  if (!meshInfos || index < 0 || index >= numSamples) return nullptr;
  return &meshInfos[index];
}

MultiSampleMeshInstance::MultiSampleMeshInstance() = default;

MultiSampleMeshInstance::~MultiSampleMeshInstance() = default;

MultiSampleMeshObject& MultiSampleMeshInstance::object() const {
  // The cast holds because newRenderInstance passes a MultiSampleMeshObject to init.
  return *static_cast<MultiSampleMeshObject*>(renderObject);
}

Interval MultiSampleMeshInstance::MeshValidity() { return object().validity; }

Point3 MultiSampleMeshInstance::GetFaceNormal(int) { return Point3(0.0f, 0.0f, 0.0f); }

Point3 MultiSampleMeshInstance::GetFaceVertNormal(int, int) { return Point3(0.0f, 0.0f, 0.0f); }

// The array is left as the caller passed it, so it holds no normals after the call.
void MultiSampleMeshInstance::GetFaceVertNormals(int, Point3[3]) {}

Point3 MultiSampleMeshInstance::GetCamVert(int) { return Point3(0.0f, 0.0f, 0.0f); }

void MultiSampleMeshInstance::GetObjVerts(int, Point3[3]) {}

void MultiSampleMeshInstance::GetCamVerts(int, Point3[3]) {}

void MultiSampleMeshInstance::frameBegin(int time, KUtils::KeloCore* core) {
  KRenderInstance::frameBegin(time, core);
  // Meshes of a frame that never ended.
  fixedMesh.reset();
  movingMeshes.clear();

  MultiSampleMeshObject& owner = object();
  const Shutter shutter = shutterOf(core);
  numSamples = nodeSamples(node, core);
  Interval valid = FOREVER;
  // valid starts as FOREVER and is narrowed to the time over which the node's transform stays the
  // same.
  const Matrix3 startTM = node->GetObjTMAfterWSM(shutter.startTick(), &valid);
  // This comes before the object's count is applied, so that a deforming object on a still node
  // keeps all its samples.
  if (valid.InInterval(shutter.endTick())) numSamples = 1;
  // A deforming object's samples override the node's count.
  if (owner.usedSamples > 1) numSamples = owner.usedSamples;
  numSamples = atLeastOneSample(numSamples, node, core);

  StaticMeshInfo* first = owner.sampleMesh(0);
  if (!first) {
    // With no render mesh made, the later calls of the frame find nothing to do.
    numSamples = 0;
    return;
  }
  if (numSamples == 1) {
    const KUtils::Transform placement = toTransform(startTM);
    fixedMesh.reset(FixedMeshFactory(this, core));
    fixedMesh->init(placement, *first, &surfaceShader, this, core, placement, placement);
  } else {
    // Every mesh exists before any is initialised: each one's init links the next.
    for (int i = 0; i < numSamples; i++) movingMeshes.emplace_back(MovingMeshFactory(this, core));
    for (int i = 0; i < numSamples; i++) {
      // d serves as the sample time and also picks the tick. For 5 samples over 100 to 260, i = 1
      // gives d = 0.25 and tick 65 + 75 = 140, the time at which the object took its own sample 1.
      const double d = static_cast<double>(i) / (numSamples - 1);
      const TimeValue tick = static_cast<TimeValue>(d * shutter.end + (1.0 - d) * shutter.start);
      MovingRenderMesh* next = i + 1 < numSamples ? movingMeshes[i + 1].get() : nullptr;
      movingMeshes[i]->init(this, &surfaceShader, i, static_cast<float>(d), tick,
                            toTransform(node->GetObjTMAfterWSM(tick)), owner.sampleMesh(i), next,
                            movingMeshes.front().get(), core, baseTransform);
    }
  }
  // The host's view of the instance uses the transform and mesh at the shutter's start, whatever
  // the number of samples.
  placeHostInstance(*this, startTM, *first, core);
}

void MultiSampleMeshInstance::compileGeometry(KUtils::KeloCore* core) {
  // frameBegin fills either fixedMesh or movingMeshes, so at most one of these two lines has work.
  if (fixedMesh) fixedMesh->compileGeometry(core);
  for (const std::unique_ptr<MovingRenderMesh>& mesh : movingMeshes) mesh->compileGeometry(core);
}

void MultiSampleMeshInstance::sampleDisplacementMap(int time, KUtils::KeloCore* core) {
  if (fixedMesh) fixedMesh->sampleDisplacementMap(time, core);
  // The last sample has no step and is left out. Writing i + 1 < size() also handles an empty
  // vector, where size() - 1 would wrap around to a huge count.
  for (size_t i = 0; i + 1 < movingMeshes.size(); i++) movingMeshes[i]->sampleDisplacementMap(time, core);
}

void MultiSampleMeshInstance::compileDisplacementMap(int time, KUtils::KeloCore* core) {
  if (fixedMesh) fixedMesh->compileDisplacementMap(time, core);
  for (size_t i = 0; i + 1 < movingMeshes.size(); i++) movingMeshes[i]->compileDisplacementMap(time, core);
}

void MultiSampleMeshInstance::frameEnd(KUtils::KeloCore* core) {
  KRenderInstance::frameEnd(core);
  if (fixedMesh) fixedMesh->frameEnd();
  for (const std::unique_ptr<MovingRenderMesh>& mesh : movingMeshes) mesh->frameEnd();
  // The triangle owners, generators and primitives given to the ray server are members of these
  // meshes, so tracing has to be finished before they are destroyed.
  fixedMesh.reset();
  movingMeshes.clear();
  numSamples = 0;
}

RenderMeshSurface MultiSampleMeshInstance::getRenderMeshSurface() {
  if (fixedMesh) return renderMeshSurface(fixedMesh.get(), &surfaceShader);
  // The first sample stands for the whole chain. Outside a frame both containers are empty and the
  // surface is made from a null mesh.
  return renderMeshSurface(movingMeshes.empty() ? nullptr : movingMeshes.front().get(), &surfaceShader);
}
