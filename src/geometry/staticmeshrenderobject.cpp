/*
 * Evaluates a node's object into one mesh shared by its render instances, and gives each instance
 * the matrices, box and render mesh it needs for a frame. The calls run from renderBegin through
 * frameBegin and the compile steps to frameEnd and renderEnd. The object's frameBegin has to come
 * before that of its instances, because they read the mesh through the object's meshInfo. An
 * instance's render mesh exists between its renderBegin and renderEnd, and the steps between do
 * nothing for it when the factory made none.
 */
#include "geometry/staticmeshrenderobject.h"

#include "driver/hostvalues.h"
#include "foundation/debugoutput.h"
#include "geometry/corerecords.h"
#include "geometry/fixedrendermesh.h"
#include "geometry/rendermeshfactory.h"
#include "host/inode.h"
#include "host/object.h"
#include "sobrane/keloframedata.h"
#include "sobrane/progresscallback.h"

#include <cmath>
#include <cstdio>

namespace {

void reportException(KUtils::KeloCore* core, const char* text) {
  if (KUtils::ProgressCallback* log = coreProgress(core)) log->reportException(1, text);
}

}  // namespace

// An interval from 0 to 160 becomes "0, 160"; with an open start it becomes "-infinity, 160". Each
// half fits its 32 chars, as the longest 32-bit number with sign, comma and blank takes 13.
void validityText(const Interval& valid, char* text, int size) {
  if (valid.Empty()) {
    boundedPrintf(text, size, "never");
    return;
  }
  if (valid.IsInfinite()) {
    boundedPrintf(text, size, "forever");
    return;
  }
  char start[32], end[32];
  if (valid.Start() == TIME_NegInfinity)
    std::snprintf(start, sizeof start, "-infinity, ");
  else
    std::snprintf(start, sizeof start, "%d, ", valid.Start());
  if (valid.End() == TIME_PosInfinity)
    std::snprintf(end, sizeof end, "infinity");
  else
    std::snprintf(end, sizeof end, "%d", valid.End());
  boundedPrintf(text, size, "%s%s", start, end);
}

StaticMeshRenderObject::~StaticMeshRenderObject() {
  // Runs even after renderEnd has already freed the mesh, so freeMem must accept a second call.
  // The evaluated object is only dropped, not deleted.
  meshInfo.freeMem();
  object = nullptr;
}

int StaticMeshRenderObject::init(const ObjectState& os, INode* objectNode, KUtils::KeloCore* renderCore) {
  if (!os.obj) return 0;
  const SClass_ID superClass = os.obj->SuperClassID();
  // Both refusals come before the base's init, so a refused object leaves the members as they
  // were.
  if (superClass != GEOMOBJECT_CLASS_ID && superClass != SHAPE_CLASS_ID) return 0;
  KRenderObject::init(os, objectNode, renderCore);
  instanceDependent = os.obj->IsInstanceDependent();
  meshInfo.init();
  return 1;
}

KRenderInstance* StaticMeshRenderObject::newRenderInstance(INode* instanceNode, KUtils::KeloCore* renderCore,
                                                           int renderID) {
  StaticMeshRenderInstance* instance = new StaticMeshRenderInstance;
  // Passing this ties the instance to a StaticMeshRenderObject, which the casts in meshInfo() and
  // MeshValidity() rely on.
  if (!instance->init(this, instanceNode, renderCore, renderID)) {
    delete instance;
    return nullptr;
  }
  return instance;
}

void StaticMeshRenderObject::deleteRenderInstance(KRenderInstance* instance) { delete instance; }

void StaticMeshRenderObject::renderBegin(int time, KUtils::KeloCore* renderCore) {
  KRenderObject::renderBegin(time, renderCore);
  // Needed because renderEnd freed the mesh: with an old validity of "forever", frameBegin would
  // return early and leave the instances without one.
  validity = Interval(TIME_NegInfinity, TIME_NegInfinity);
  // frameBegin logs, reports and updates the mesh through this member, not through its own
  // argument, so renderBegin has to run first.
  core = renderCore;
}

void StaticMeshRenderObject::renderEnd(KUtils::KeloCore* renderCore) {
  KRenderObject::renderEnd(renderCore);
  meshInfo.freeMem();
}

void StaticMeshRenderObject::frameBegin(int time, KUtils::KeloCore* renderCore) {
  KRenderObject::frameBegin(time, renderCore);
  // With a validity of 0 to 160, a frame at 80 keeps the mesh and a frame at 200 evaluates again.
  if (!instanceDependent && validity.InInterval(time)) return;
  try {
    object = node->EvalWorldState(time, TRUE).obj;
    // Without an object the interval covers just this time, so a frame at another time tries
    // again.
    validity = object ? object->ObjectValidity(time) : Interval(time, time);
    updateTime = time;
    if (KUtils::ProgressCallback* log = coreProgress(core)) {
      char interval[512];
      validityText(validity, interval, sizeof interval);
      log->logMessage(0, 30000, "Validity for object \"%s\" is [%s]\n", node->GetName(), interval);
    }
    meshInfo.update(node, object, time, core, copyMesh);
  } catch (const char* text) {
    // Text thrown as a plain string, the way checkDependency throws, is passed on as it is; the
    // handler below has to build its own message from the node and the time.
    reportException(core, text);
  } catch (...) {
    char text[600];
    boundedPrintf(text, sizeof text, "Calling EvalWorldState() for node '%s' at time %i", node->GetName(), time);
    reportException(core, text);
  }
}

int StaticMeshRenderObject::checkDependency() {
  if (copyMesh) return copyMesh;
  // The thrown pointer outlives this call, so the buffer must be static; a local array would be
  // gone when a handler reads it. Being per thread, it is overwritten only by a later throw on the
  // same thread.
  static thread_local char text[512];
  boundedPrintf(text, sizeof text,
                "Unexpected object dependency on \"%s\" - object mesh has been deleted. Kelo cannot render this "
                "scene.\n",
                nodeNames);
  throw static_cast<const char*>(text);
}

void InstanceSurfaceShader::shade(KUtils::KeloContext& context) { instance.fullShade(context, 0); }

const char* InstanceSurfaceShader::getName() { return instance.node ? instance.node->GetName() : nullptr; }

KUtils::Transform placeHostInstance(KRenderInstance& instance, const Matrix3& objToWorld, const StaticMeshInfo& info,
                                    KUtils::KeloCore* core) {
  instance.objToWorld = objToWorld;
  const KUtils::KeloFrameData* frame = coreFrame(core);
  const KUtils::Transform worldToCam = frame ? frame->worldToCamera : KUtils::Transform(1);
  const KUtils::Transform camToWorld = frame ? frame->cameraToWorld : KUtils::Transform(1);
  const KUtils::Transform toWorld = toTransform(objToWorld);
  // In a product the left transform applies first: object to world, then world to camera. camToObj
  // below is the same chain inverted, so its factors stand in the opposite order.
  const KUtils::Transform toCam = toWorld * worldToCam;
  instance.objToCam = toMatrix3(toCam);
  instance.camToObj = toMatrix3(camToWorld * toWorld.inverse());
  // The cofactors of the 3x3 part: the inverse transpose scaled by the determinant.
  const KUtils::Matrix& m = toCam.m;
  // For a scale of 2 along x the rows become (1,0,0), (0,2,0), (0,0,2). The normal (1,1,0) turns
  // into (1,2,0), still at right angles to the surface direction (1,-1,0), which becomes (2,-1,0).
  // The offset is zero because normals are directions.
  instance.normalObjToCam = toMatrix3(KUtils::Transform(KUtils::Matrix(m[1] ^ m[2], m[2] ^ m[0], m[0] ^ m[1]),
                                                        KUtils::Vector(0.0f, 0.0f, 0.0f)));
  instance.mesh = info.mesh;
  const KUtils::KeloSequenceData* sequence = coreSequence(core);
  const KUtils::Box box = info.getBBox(sequence ? sequence->threadManager : nullptr);
  instance.obBox = Box3(toPoint3(box.pmin), toPoint3(box.pmax));
  const KUtils::Vector diagonal = box.pmax - box.pmin;
  // Half the box diagonal: a box of 2 by 2 by 1 has diagonal 3 and radius 1.5. An empty box has no
  // meaningful diagonal, so its radius is set to 0.
  instance.radsq = box.isEmpty() ? 0.0f : 0.5f * diagonal.length();
  instance.center = instance.objToCam.PointTransform(toPoint3((box.pmin + box.pmax) * 0.5f));
  instance.flags = 0;
  return toWorld;
}

RenderMeshSurface renderMeshSurface(ShadingInterfaceHolder* mesh, KUtils::SurfaceShader* shader) {
  if (!mesh) return {};
  // The pointers lead into the render mesh, so the result must not be kept after renderEnd deletes
  // that mesh.
  return {&mesh->placement, shader, mesh, &mesh->shadeData};
}

StaticMeshRenderInstance::~StaticMeshRenderInstance() { delete renderMesh; }

StaticMeshInfo& StaticMeshRenderInstance::meshInfo() const {
  return static_cast<StaticMeshRenderObject*>(renderObject)->meshInfo;
}

Interval StaticMeshRenderInstance::MeshValidity() {
  return static_cast<StaticMeshRenderObject*>(renderObject)->validity;
}

Point3 StaticMeshRenderInstance::GetFaceNormal(int faceNum) { return meshInfo().GetFaceNormal(faceNum); }

Point3 StaticMeshRenderInstance::GetFaceVertNormal(int faceNum, int vertNum) {
  return objToCam.VectorTransform(meshInfo().GetFaceVertNormal(faceNum, vertNum));
}

void StaticMeshRenderInstance::GetFaceVertNormals(int faceNum, Point3 n[3]) {
  for (int k = 0; k < 3; k++) n[k] = GetFaceVertNormal(faceNum, k);
}

Point3 StaticMeshRenderInstance::GetCamVert(int vertNum) {
  // The index goes straight into the host mesh, so the object must have a mesh and vertNum must
  // lie within it.
  return objToCam.PointTransform(meshInfo().mesh->verts[vertNum]);
}

void StaticMeshRenderInstance::GetObjVerts(int faceNum, Point3 obp[3]) {
  const Mesh& hostMesh = *meshInfo().mesh;
  for (int k = 0; k < 3; k++) obp[k] = hostMesh.verts[hostMesh.faces[faceNum].v[k]];
}

void StaticMeshRenderInstance::GetCamVerts(int faceNum, Point3 cp[3]) {
  // cp first receives the object-space corners and is then transformed in place, so no second
  // array is needed.
  GetObjVerts(faceNum, cp);
  for (int k = 0; k < 3; k++) cp[k] = objToCam.PointTransform(cp[k]);
}

void StaticMeshRenderInstance::renderBegin(int time, KUtils::KeloCore* core) {
  KRenderInstance::renderBegin(time, core);
  // The pointer is overwritten without deleting a former mesh, so each renderBegin needs its
  // renderEnd before the next.
  renderMesh = FixedMeshFactory(this, core);
}

void StaticMeshRenderInstance::frameBegin(int time, KUtils::KeloCore* core) {
  KRenderInstance::frameBegin(time, core);
  StaticMeshInfo& info = meshInfo();
  // This node transform fits the evaluated object: when world-space modifiers have already moved
  // the points into world space, the host answers the identity here. The host members are set
  // first, and the same transform then places the render mesh.
  const KUtils::Transform toWorld = placeHostInstance(*this, node->GetObjTMAfterWSM(time), info, core);
  // The driver writes objectTransform only for a velocity channel; else the mesh stands still.
  const KUtils::Transform& second = rendersVelocity(core) ? objectTransform : toWorld;
  if (renderMesh) renderMesh->init(toWorld, info, &surfaceShader, this, core, second, baseTransform);
}

void StaticMeshRenderInstance::compileGeometry(KUtils::KeloCore* core) {
  if (renderMesh) renderMesh->compileGeometry(core);
}

void StaticMeshRenderInstance::sampleDisplacementMap(int time, KUtils::KeloCore* core) {
  if (renderMesh) renderMesh->sampleDisplacementMap(time, core);
}

void StaticMeshRenderInstance::compileDisplacementMap(int time, KUtils::KeloCore* core) {
  if (renderMesh) renderMesh->compileDisplacementMap(time, core);
}

void StaticMeshRenderInstance::frameEnd(KUtils::KeloCore* core) {
  KRenderInstance::frameEnd(core);
  if (renderMesh) renderMesh->frameEnd();
}

RenderMeshSurface StaticMeshRenderInstance::getRenderMeshSurface() {
  return renderMeshSurface(renderMesh, &surfaceShader);
}

void StaticMeshRenderInstance::renderEnd(KUtils::KeloCore* core) {
  KRenderInstance::renderEnd(core);
  delete renderMesh;
  // The destructor deletes this pointer again and the other methods test it, so it must be null
  // once the mesh is gone.
  renderMesh = nullptr;
}
