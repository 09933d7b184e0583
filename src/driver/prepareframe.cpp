/*
 * Brings the scene to the time of one frame and hands its geometry over for rendering. Materials
 * are updated first, then objects, instances, displacement, lights, atmospherics and effects;
 * after that the materials are updated again and those that need it build their maps. Only then
 * are the bake tree, if a node is baked, and the geometry of instances and lights compiled, since
 * both read what the update produced. Most stages run guarded under a label and check for an
 * abort, which ends the frame's preparation early.
 */
#include "driver/kelo.h"

#include "displacement/displacementpools.h"
#include "driver/drivertimers.h"
#include "driver/framedata.h"
#include "driver/guardedstage.h"
#include "driver/hostvalues.h"
#include "driver/renderlight.h"
#include "driver/sequencedata.h"
#include "driver/unreadablemaps.h"
#include "foundation/debugoutput.h"
#include "geometry/krenderinstance.h"
#include "geometry/krendermtl.h"
#include "geometry/krenderobject.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/statictransformedmesh.h"
#include "host/atmospheric.h"
#include "host/coreinterface.h"
#include "host/effect.h"
#include "host/inode.h"
#include "host/mesh.h"
#include "host/mtl.h"
#include "host/rendermapscontext.h"
#include "sobrane/progresscallback.h"

#include <cmath>

namespace {

// The progress callback of the sequence, which may be absent.
class Progress {
public:
  // The pointer may be null; each method tests it, so the stages can report without tests of their
  // own.
  explicit Progress(KUtils::ProgressCallback* callback) : callback(callback) {}

  void title(const char* text) {
    if (callback) callback->setTitle(text);
  }
  // The title format with one name, within 512 characters.
  void title(const char* format, const char* name) {
    if (!callback) return;
    char text[512];
    boundedPrintf(text, sizeof(text), format, name);
    callback->setTitle(text);
  }
  void total(int count) {
    if (callback) callback->setTotal(static_cast<unsigned>(count));
  }
  void at(int position) {
    if (callback) callback->setProgress(static_cast<unsigned>(position));
  }
  void startClock() {
    if (callback) callback->startTimer();
  }
  void stopClock() {
    if (callback) callback->stopTimer();
  }

private:
  KUtils::ProgressCallback* callback;
};

// The elapsed clock of one loop: it stops however the loop ends, by abort, exception or its end.
class LoopClock {
public:
  explicit LoopClock(Progress& steps) : steps(steps) { steps.startClock(); }
  ~LoopClock() { steps.stopClock(); }
  LoopClock(const LoopClock&) = delete;
  LoopClock& operator=(const LoopClock&) = delete;

private:
  Progress& steps;
};

// What materials that render their maps first see of the render: the instance, no view of the
// scene, and no sub-render.
class DriverRenderMapsContext final : public RenderMapsContext {
public:
  DriverRenderMapsContext(KRenderInstance* instance, Kelo* driver) : instance(instance), driver(driver) {}

  INode* GetNode() override { return instance->node; }
  int NodeRenderID() override { return instance->renderID; }
  // Without a current frame, vp keeps what the caller put in it.
  void GetCurrentViewParams(ViewParams& vp) override {
    if (KUtils::FrameData* frame = driver->getFrame()) vp = frame->viewParams;
  }
  void GetSubRendParams(SubRendParams&) override {}
  int SubMtlIndex() override { return subMtlIndex; }
  void SetSubMtlIndex(int index) override { subMtlIndex = index; }
  void FindMtlPlane(float[4]) override {}
  void FindMtlScreenBox(RECT&, Matrix3*, int) override {}
  Box3 CameraSpaceBoundingBox() override { return Box3(); }
  Box3 ObjectSpaceBoundingBox() override { return Box3(); }
  Matrix3 ObjectToWorldTM() override { return Matrix3(TRUE); }
  RenderGlobalContext* GetGlobalContext() override { return driver; }
  int Render(Bitmap*, ViewParams&, SubRendParams&) override { return 0; }

private:
  KRenderInstance* instance;
  Kelo* driver;
  // Minus one until a material sets an index while it builds its maps.
  int subMtlIndex = -1;
};

// Loads the bitmaps of m and of its switched-on maps and sub-materials, last slot first.
void loadMaterialMaps(MtlBase* m, int t) {
  if (m->SuperClassID() == TEXMAP_CLASS_ID) m->LoadMapFiles(t);
  for (int i = m->NumSubTexmaps() - 1; i >= 0; i--) {
    Texmap* map = m->GetSubTexmap(i);
    if (map && m->SubTexmapOn(i)) loadMaterialMaps(map, t);
  }
  // Only materials have sub-materials, so the cast below is valid only after this test. A texture
  // map ends here.
  if (m->SuperClassID() != MATERIAL_CLASS_ID) return;
  Mtl* mtl = static_cast<Mtl*>(m);
  // Unlike the maps above, sub-materials are followed without asking whether they are switched on.
  for (int i = mtl->NumSubMtls() - 1; i >= 0; i--)
    if (Mtl* sub = mtl->GetSubMtl(i)) loadMaterialMaps(sub, t);
}

// The prepass of m and its sub-materials, last first.
void buildMaterialMaps(Mtl* m, int t, RenderMapsContext& context) {
  // Ends the recursion at empty sub-material slots and also covers an instance without a material.
  if (!m) return;
  m->BuildMaps(t, context);
  for (int i = m->NumSubMtls() - 1; i >= 0; i--) buildMaterialMaps(m->GetSubMtl(i), t, context);
}

// Meant for squared lengths, so a length may differ from one by only about half a millionth.
bool nearOne(float value) { return value >= 0.999999f && value <= 1.000001f; }

}  // namespace

void Kelo::prepareFrame() {
  KUtils::ProgressCallback* progress = sequenceData->progress;
  Progress steps(progress);
  startTimer(1);
  steps.title("Preparing objects");
  logLine(30000, "Calling update().\n");
  indent();
  // The frame time is cut to whole ticks here; computeCameraMotion uses the uncut time until it
  // has added its offset.
  update(static_cast<int>(frameData->time));
  outdent();
  stopTimer(1);
  // The timer has been stopped, so the logged time covers update alone and not the bake tree or
  // the compiling of geometry.
  if (progress) progress->logMessage(0, 20000, "Scene setup: %.1f s\r\n", getTimerSeconds(1));
  // An abort inside update returns here normally, so the test is repeated before the expensive
  // steps that would use a half-updated scene.
  if (aborted()) return;
  prepareBakeTree();
  compileGeometry();
}

void Kelo::update(int t) {
  KUtils::SequenceData& data = *sequenceData;
  KUtils::ProgressCallback* progress = data.progress;
  Progress steps(progress);
  checkCameraMatrix();
  computeCameraMotion();
  updateMaterials(t);

  // Only a render that needs velocity pays for a second evaluation of each node. The offset of 8
  // ticks is the same as in computeCameraMotion, so object and camera movement cover the same time
  // span.
  if (rendersVelocity(static_cast<KUtils::KeloCore*>(this))) {
    logLine(30000, "Updating transformation matrices\n");
    steps.total(renderInstances.count);
    steps.title("Updating transformation matrices");
    runGuarded(progress, 1, "Updating transformation matrices", StageFailure::passOn, [&] {
      LoopClock clock(steps);
      for (int i = 0; i < renderInstances.count && !aborted(); i++) {
        KRenderInstance& instance = *renderInstances[i];
        steps.title("Updating transformation matrices (%s)", instance.name);
        instance.objectTransform = toTransform(instance.node->GetObjTMAfterWSM(t + 8));
        steps.at(i);
      }
    });
  }

  logLine(30000, "Preparing objects\n");
  steps.total(renderObjects.count);
  steps.title("Updating objects");
  // The abort test in the loop condition leaves only the loop, so update tests again further down
  // before it goes on to the next group of stages.
  runGuarded(progress, 1, "Preparing objects", StageFailure::passOn, [&] {
    LoopClock clock(steps);
    for (int i = 0; i < renderObjects.count && !aborted(); i++) {
      KRenderObject& object = *renderObjects[i].object;
      steps.title("Updating object (%s)", object.nodeNames);
      if (progress) progress->debug("Updating object %s", object.nodeNames);
      object.frameBegin(t, this);
      steps.at(i);
    }
  });

  logLine(30000, "Preparing instances\n");
  steps.total(renderInstances.count);
  steps.title("Updating instances");
  // Instances begin their frame only after the loop over all objects, so they can rely on objects
  // that are already at time t.
  runGuarded(progress, 1, "Preparing instances", StageFailure::passOn, [&] {
    LoopClock clock(steps);
    for (int i = 0; i < renderInstances.count && !aborted(); i++) {
      steps.title("Updating instances (%s)", renderInstances[i]->name);
      renderInstances[i]->frameBegin(t, this);
      steps.at(i);
    }
  });
  if (aborted()) return;

  logLine(30000, "Sampling displacement maps.\n");
  runGuarded(progress, 1, "Sampling displacement maps", StageFailure::passOn, [&] {
    for (int i = 0; i < renderInstances.count && !aborted(); i++) {
      // Each instance samples its map immediately before compiling it, rather than all sampling
      // first.
      renderInstances[i]->sampleDisplacementMap(t, this);
      renderInstances[i]->compileDisplacementMap(t, this);
    }
  });
  if (aborted()) return;

  logLine(30000, "Updating render lights\n");
  steps.total(renderLights.Count());
  steps.title("Preparing lights");
  runGuarded(progress, 1, "Updating render lights", StageFailure::passOn, [&] {
    LoopClock clock(steps);
    for (int j = 0; j < renderLights.Count() && !aborted(); j++) {
      renderLights[j]->update(t);
      steps.at(j);
    }
  });
  if (aborted()) return;

  logLine(30000, "Updating atmospheric effects.\n");
  steps.title("Preparing atmospherics");
  runGuarded(progress, 1, "Updating atmospheric effects", StageFailure::passOn, [&] {
    if (!data.atmosphere) return;
    // Update narrows the validity interval it is given, so it has to start as FOREVER. The result
    // is not kept, because the update is repeated for each frame.
    Interval valid = FOREVER;
    data.atmosphere->Update(t, valid);
  });
  if (aborted()) return;

  logLine(30000, "Updating render effects.\n");
  steps.title("Preparing render effects");
  runGuarded(progress, 1, "Updating render effects", StageFailure::passOn, [&] {
    Interface* host = GetCOREInterface();
    for (int i = host->NumEffects() - 1; i >= 0; i--) {
      if (Effect* effect = host->GetEffect(i)) {
        Interval valid = FOREVER;
        effect->Update(t, valid);
      }
    }
  });
  if (aborted()) return;

  // updateMaterials has already updated these materials, but before the objects, lights and
  // effects were brought to time t; this second pass runs after them and before the maps are
  // built.
  runGuarded(progress, 1, "Updating materials (1)", StageFailure::passOn, [&] {
    for (int i = 0; i < sceneMaterials.count; i++) {
      Interval valid = FOREVER;
      sceneMaterials[i]->Update(t, valid);
    }
  });
  runGuarded(progress, 1, "Calling BuildMaps()", StageFailure::passOn, [&] {
    for (int i = 0; i < renderInstances.count; i++) {
      KRenderInstance* instance = renderInstances[i];
      // Only instances whose material requirements ask for a prepass build maps. A material shared
      // by several such instances is built once for each, with that instance in the context.
      if (!(instance->mtlRequirements & MTLREQ_PREPRO)) continue;
      DriverRenderMapsContext context(instance, this);
      buildMaterialMaps(instance->mtl, t, context);
    }
  });
}

// Tests each axis for unit length and each pair of neighbouring axes for a right angle. The
// squared cross product of two unit axes is the squared sine of their angle, so 90 degrees gives 1
// while 60 degrees gives 0.75 and fails. The outcome is only logged; the matrix stays as it is.
void Kelo::checkCameraMatrix() {
  const KUtils::Matrix& r = frameData->cameraToWorld.m;
  bool orthonormal = true;
  for (int i = 0; i < 3; i++) {
    const KUtils::Vector cross = r[i] ^ r[(i + 1) % 3];
    orthonormal = orthonormal && nearOne(r[i] * r[i]) && nearOne(cross * cross);
  }
  // The warning matters only when shading works in camera space, so other renders skip it.
  if (orthonormal || !sequenceData->workInCameraSpace) return;
  logLine(10000, "Camera matrix is not orthonormal and 'Max-compatible ShadeContext' is ON\n");
  logLine(10000, "Standard materials and lights may shade incorrectly\n");
}

void Kelo::computeCameraMotion() {
  KUtils::Transform toWorld = frameData->cameraToWorld;
  // Without a camera node, or in a view not taken from a node, the frame's own camera stands on
  // both sides of the product below, so the camera counts as still.
  if (sequenceData->cameraNode && frameData->nodeView) {
    Matrix3 later = sequenceData->cameraNode->GetObjTMAfterWSM(static_cast<TimeValue>(frameData->time + 8.0));
    // Scale on the camera node must not enter the motion, so it is removed before the conversion.
    later.NoScale();
    toWorld = toTransform(later);
  }
  // World to the frame's camera, then out of the camera where it is 8 ticks later.
  cameraMotion = frameData->worldToCamera * toWorld;
}

void Kelo::updateMaterials(int t) {
  KUtils::ProgressCallback* progress = sequenceData->progress;
  Progress steps(progress);
  steps.title("Loading bitmaps...");
  steps.at(0);
  steps.total(sceneMaterials.count);
  LoopClock clock(steps);
  if (progress) progress->logMessage(0, 30000, "Updating scene materials for time=%i\n", t);
  indent();
  // Declared outside the try block so that the handler can name the material that was being
  // processed.
  const char* current = nullptr;
  try {
    for (int i = 0; i < sceneMaterials.count; i++) {
      MtlBase* m = sceneMaterials[i];
      current = m->GetName();
      steps.title("Loading bitmaps (%s)", current);
      if (progress) progress->logMessage(0, 30000, "Loading bitmaps for \"%s\"\n", current);
      // The bitmaps are loaded before Update, so a material that evaluates its maps while updating
      // finds them present.
      loadMaterialMaps(m, t);
      if (progress) progress->logMessage(0, 30000, "Updating \"%s\"\n", current);
      Interval valid = FOREVER;
      m->Update(t, valid);
      // Texture maps are in the same list but have no native material part, and the cast below
      // would be wrong for them.
      if (m->SuperClassID() != MATERIAL_CLASS_ID) continue;
      if (KUtils::KRenderMtl* native = KUtils::getKRenderMtl(static_cast<Mtl*>(m))) native->frameBegin(t, this);
    }
    for (int i = 0; i < renderInstances.count; i++) warnUnreadableMaps(*renderInstances[i], t, progress);
    warnUnreadableEnvironmentMaps(*sequenceData, t, progress);
  } catch (const char* text) {
    reportStageFailure(progress, 2, text, StageFailure::passOn);
  } catch (...) {
    char label[512];
    boundedPrintf(label, sizeof(label), "Updating material (%s)", current && *current ? current : "Unknown");
    reportStageFailure(progress, 1, label, StageFailure::passOn);
  }
  outdent();
}

void Kelo::prepareBakeTree() {
  if (!sequenceData->bakeNode || !bakeInstance) return;
  const RenderMeshSurface surface = bakeInstance->getRenderMeshSurface();
  // The target and tree are set before the mesh is tested, so the bake camera is also set up for
  // an instance that has nothing to bake.
  bakeCamera.target = {surface.mesh, surface.shader, surface.surfaceData, surface.shadeData,
                       &bakeInstance->surfaceProperties};
  bakeCamera.tree = &bakeTree;
  // An instance without a render mesh bakes nothing: every pixel shows the background.
  if (!surface.mesh || !surface.mesh->meshInfo || !surface.mesh->meshInfo->mesh) return;
  buildBakeTree(*surface.mesh->meshInfo->mesh, sequenceData->bakeMapChannel);
}

// Lays the mesh out flat by its texture coordinates, so that a ray through a pixel of the baked
// image finds the face that covers it. Each stored triangle keeps a corner, two edges, their
// normal and the index of its mesh face. Faces without usable area are left out.
void Kelo::buildBakeTree(Mesh& mesh, int channel) {
  const TVFace* textureFaces = nullptr;
  const UVVert* textureVerts = nullptr;
  if (mesh.mapSupport(channel)) {
    textureFaces = mesh.mapFaces(channel);
    textureVerts = mesh.mapVerts(channel);
  } else if (channel == 1) {
    textureFaces = mesh.tvFace;
    textureVerts = mesh.tVerts;
  }
  // Without coordinates nothing is added and the tree is not built.
  if (!textureFaces || !textureVerts) return;
  // Half a pixel of the 128-unit texture square behind the front faces.
  const int width = frameData->imageWidth;
  // At a width of 640 pixels this is -0.1. The test for a positive width avoids a division by
  // zero.
  const float zBack = width > 0 ? -0.5f / static_cast<float>(width) * 128.0f : 0.0f;
  for (int f = mesh.numFaces - 1; f >= 0; f--) {
    KUtils::Vector c[3];
    for (int k = 0; k < 3; k++) {
      const UVVert& uv = textureVerts[textureFaces[f].t[k]];
      // The vertical axis is flipped because image rows run downwards: the coordinates (0.25,
      // 0.75) become (32, 32).
      c[k] = KUtils::Vector(uv.x * 128.0f, 128.0f - uv.y * 128.0f, 0.0f);
    }
    // Twice the signed area in the square; its sign gives the winding after the flip. The
    // coordinates (0,0), (1,0), (0,1) give -16384, which puts the face at zBack. Where faces
    // overlap, the depth thus separates the two windings.
    const float s = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
    if (std::fabs(s) < 1e-12f) continue;
    const DWORD* v = mesh.faces[f].v;
    // A face can have area in the texture but be collapsed to a line or point in the mesh; it has
    // no usable surface to shade.
    const Point3 area = CrossProd(mesh.verts[v[1]] - mesh.verts[v[0]], mesh.verts[v[2]] - mesh.verts[v[0]]);
    if (LengthSquared(area) < 1e-12f) continue;
    const float z = s < 0.0f ? zBack : 0.0f;
    const KUtils::Vector e1(c[1].x - c[0].x, c[1].y - c[0].y, 0.0f);
    const KUtils::Vector e2(c[2].x - c[0].x, c[2].y - c[0].y, 0.0f);
    const KUtils::Vector n = e1 ^ e2;
    const float length = n.length();
    // A NaN coordinate passes the area test above, because comparisons with NaN are false, so it
    // is caught here before it can reach the tree.
    if (!std::isfinite(length) || length < 1e-12f) continue;
    *bakeTree.faces.newElementLocked() = {KUtils::Vector(c[0].x, c[0].y, z), e1, e2, n, f};
  }
  // Runs once, after all faces have been added.
  bakeTree.build(nullptr, sequenceData->threadManager);
}

void Kelo::compileGeometry() {
  KUtils::ProgressCallback* progress = sequenceData->progress;
  Progress steps(progress);
  const int instances = renderInstances.count;
  steps.title("Compiling scene geometry");
  // Instances and lights share one progress range: with 10 instances and 3 lights the total is 13,
  // and the first light reports position 10.
  steps.total(instances + renderLights.Count());
  steps.at(0);
  steps.startClock();
  logLine(30000, "Compiling render instances geometry.\n");
  // The frame's end logs the peak of this frame's displaced geometry.
  restartDisplacedGeometryPeak();
  for (int i = 0; i < instances; i++) {
    steps.title("Compiling geometry (%s)", renderInstances[i]->name);
    renderInstances[i]->compileGeometry(this);
    steps.at(i);
  }
  logLine(30000, "Compiling lights geometry.\n");
  // Lights follow the instances, the order in which a light that adds its own surface expects to
  // be called.
  for (int j = 0; j < renderLights.Count(); j++) {
    renderLights[j]->compileGeometry(static_cast<KUtils::KeloCore*>(this));
    steps.at(instances + j);
  }
  steps.stopClock();
}
