// The fur's render object and its instances driven as the renderer's driver drives them, over a
// core with the renderer's own ray server: the source mesh and its face areas, the geometry
// samples of motion blur, the strand geometries handed to the ray server, the host's queries and
// the texture coordinates of strand hits.
#include "furparamids.h"
#include "kelofur.h"
#include "kelofurrenderobject.h"
#include "movingfurinstance.h"
#include "staticfurinstance.h"

#include "furmesh.h"

#include "driver/sequencedata.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "host/scene.h"
#include "raycast/rayserver.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelocontext.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/testing/nullprogress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fur;
using KUtils::MovingBox;
using KUtils::Vector;

// Everything the render reports: log lines, warnings and exception reports.
class RecordingProgress : public NullProgress {
public:
  std::vector<std::string> lines;
  void logMessage(int, int, const char *format, ...) override { lines.push_back(format); }
  void warning(const char *format, ...) override { lines.push_back(format); }
  void reportException(int, const char *what) override { lines.push_back(what); }
};

struct CoreSettings {
  bool motionBlur = false;
  int geometrySamples = 2;
  double shutterStart = 0.0, shutterEnd = 160.0;
};

// The core of one sequence and one frame with the renderer's ray server.
class FurCore : public KUtils::KeloRenderer {
public:
  KUtils::SequenceData sequence;
  KUtils::KeloFrameData frame;
  std::unique_ptr<KUtils::RayServerInterface> rayServer{newRayServer()};
  RecordingProgress log;

  explicit FurCore(const CoreSettings &settings) {
    sequence.progress = &log;
    sequence.rayServer = rayServer.get();
    sequence.numThreads = 1;
    sequence.params.moblur_on = settings.motionBlur;
    sequence.params.moblur_geomSamples = settings.geometrySamples;
    frame.shutterStart = settings.shutterStart;
    frame.shutterEnd = settings.shutterEnd;
    beginSequence(sequence);
    beginFrame(frame);
  }
  ~FurCore() override {
    endFrame();
    endSequence();
  }
  KUtils::KeloThreadData *getThreadData(int) override { return nullptr; }
  void shadeAtmosphere(KUtils::KeloContext &) override {}
  void shadeBackground(KUtils::KeloContext &) override {}
  double getTimeInFrames(double ticks) override { return ticks / 160.0; }
};

// The fur test square (two faces of area 2, normals +Z, map channels 1 and 2), handed out as a
// new mesh at every evaluation. An animated one is valid only at the time asked and grows by
// t / 160 of its size.
class SquareObject : public GeomObject {
public:
  bool animated = false;
  std::vector<int> times;

  Interval ObjectValidity(TimeValue t) override { return animated ? Interval(t, t) : FOREVER; }
  Mesh *GetRenderMesh(TimeValue t, INode *, View &, BOOL &needDelete) override {
    times.push_back(t);
    auto *mesh = new Mesh(square.mesh);
    if (animated)
      for (int v = 0; v < mesh->numVerts; v++) mesh->verts[v] *= 1.0f + static_cast<float>(t) / 160.0f;
    needDelete = TRUE;
    return mesh;
  }

private:
  FurMesh square;
};

Matrix3 translation(float x, float y, float z) {
  Matrix3 tm(TRUE);
  tm.SetTrans(Point3(x, y, z));
  return tm;
}

// A scene with the square as the source node, 10 above the origin, and a fur node far away from
// it that grows straight strands of 5 knots, 1 long, on it.
class FurRender : public ::testing::Test {
protected:
  void SetUp() override {
    square = new SquareObject;
    source = scene.CreateObjectNode(square, "source");
    source->SetNodeTM(0, translation(0.0f, 0.0f, 10.0f));
    fur = new KeloFur;
    furNode = scene.CreateObjectNode(fur, "fur");
    furNode->SetNodeTM(0, translation(100.0f, 0.0f, 0.0f));
    params().SetValue(sourceNode, 0, static_cast<ReferenceTarget *>(source));
    params().SetValue(numKnots, 0, 5);
    params().SetValue(length, 0, 1.0f);
    params().SetValue(thickness, 0, 0.05f);
    params().SetValue(perArea, 0, 20.0f);
    for (ParamID id : {gravity, lengthVar, thicknessVar, gravityVar, directionVar}) params().SetValue(id, 0, 0.0f);
  }

  IParamBlock2 &params() { return *fur->GetParamBlock(paramsBlockId); }
  KeloFurRenderObject &renderObject() {
    void *answer = fur->GetInterface(KRenderObjectInterfaceId);
    return *static_cast<KeloFurRenderObject *>(static_cast<KRenderObject *>(answer));
  }

  // The sequence's begin and the first frame's begin at time, as the driver calls them: init and
  // an instance per node, the render begins, the frame begins and the geometry compiles.
  std::vector<KRenderInstance *> begin(FurCore &core, int time = 0, std::vector<INode *> nodes = {}) {
    if (nodes.empty()) nodes = {furNode};
    KeloFurRenderObject &object = renderObject();
    EXPECT_EQ(object.init(ObjectState(fur), nodes.front(), &core), 1);
    std::vector<KRenderInstance *> instances;
    for (INode *node : nodes)
      instances.push_back(object.newRenderInstance(node, &core, static_cast<int>(instances.size())));
    object.renderBegin(0, &core);
    for (KRenderInstance *instance : instances) instance->renderBegin(0, &core);
    frame(core, instances, time);
    return instances;
  }
  void frame(FurCore &core, const std::vector<KRenderInstance *> &instances, int time) {
    core.frame.time = time;
    renderObject().frameBegin(time, &core);
    for (KRenderInstance *instance : instances) instance->frameBegin(time, &core);
    for (KRenderInstance *instance : instances) instance->compileGeometry(&core);
  }
  void end(FurCore &core, const std::vector<KRenderInstance *> &instances) {
    manager.releaseAll(0);
    core.rayServer->freeAll();
    KeloFurRenderObject &object = renderObject();
    for (KRenderInstance *instance : instances) instance->frameEnd(&core);
    object.frameEnd(&core);
    for (KRenderInstance *instance : instances) instance->renderEnd(&core);
    object.renderEnd(&core);
    for (KRenderInstance *instance : instances) object.deleteRenderInstance(instance);
    fur->ReleaseInterface(KRenderObjectInterfaceId, &object);
  }

  HostScene scene;
  SquareObject *square = nullptr;
  INode *source = nullptr;
  KeloFur *fur = nullptr;
  INode *furNode = nullptr;
  KUtils::DefaultDynamicGeometryManager manager{1};
};

TEST_F(FurRender, TheRenderObjectIsAPartOfTheFurThatOutlivesItsRelease) {
  void *answer = fur->GetInterface(KRenderObjectInterfaceId);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(&static_cast<KeloFurRenderObject *>(static_cast<KRenderObject *>(answer))->fur(), fur);
  fur->ReleaseInterface(KRenderObjectInterfaceId, answer);
  EXPECT_EQ(fur->GetInterface(KRenderObjectInterfaceId), answer);
  EXPECT_EQ(fur->GetInterface(0x20122003), nullptr);
}

TEST_F(FurRender, TheMotionBlurSwitchChoosesStaticOrMovingInstances) {
  for (bool motionBlur : {false, true}) {
    FurCore core({.motionBlur = motionBlur});
    const std::vector<KRenderInstance *> instances = begin(core);
    ASSERT_NE(instances[0], nullptr);
    EXPECT_EQ(dynamic_cast<StaticFurInstance *>(instances[0]) != nullptr, !motionBlur);
    EXPECT_EQ(dynamic_cast<MovingFurInstance *>(instances[0]) != nullptr, motionBlur);
    end(core, instances);
  }
}

// The face areas are the source object's own at the reference frame: neither the source node's
// scale nor a later frame changes them, while the source mesh follows the frame time.
TEST_F(FurRender, FaceAreasAreTheObjectsAtTheReferenceFrame) {
  square->animated = true;
  Matrix3 scaled = translation(0.0f, 0.0f, 10.0f);
  scaled.Scale(Point3(3.0f, 3.0f, 3.0f));
  source->SetNodeTM(0, scaled);
  params().SetValue(referenceFrame, 0, 160);
  FurCore core({});
  const std::vector<KRenderInstance *> instances = begin(core, 320);
  const KeloFurRenderObject &object = renderObject();
  ASSERT_EQ(object.faceAreas.size(), 2u);
  EXPECT_FLOAT_EQ(object.faceAreas[0], 8.0f);  // twice the size at 160: four times the area 2
  EXPECT_FLOAT_EQ(object.faceAreas[1], 8.0f);
  EXPECT_FLOAT_EQ(object.sourceMesh.getVertex(1).x, 6.0f);  // three times the size at 320
  EXPECT_EQ(square->times, (std::vector<int>{160, 320}));
  end(core, instances);
  EXPECT_TRUE(renderObject().faceAreas.empty());
}

TEST_F(FurRender, AStaticSourceIsTakenOnceAtTheReferenceFrame) {
  params().SetValue(referenceFrame, 0, 40);
  FurCore core({});
  const std::vector<KRenderInstance *> instances = begin(core, 0);
  frame(core, instances, 160);
  frame(core, instances, 320);
  EXPECT_EQ(square->times, std::vector<int>{40});
  end(core, instances);
}

// The fur node's own placement does not move the strands: the source node's does.
TEST_F(FurRender, TheSourceNodePlacesTheStrands) {
  FurCore core({});
  const std::vector<KRenderInstance *> instances = begin(core);
  auto &instance = *static_cast<StaticFurInstance *>(instances[0]);
  EXPECT_FLOAT_EQ(instance.placedMesh.placement.offs.z, 10.0f);
  EXPECT_FLOAT_EQ(instance.objToWorld.GetRow(3).z, 10.0f);
  EXPECT_FLOAT_EQ(instance.objToWorld.GetRow(3).x, 0.0f);
  ASSERT_NE(instance.strandGeometry, nullptr);
  KUtils::Box bounds;
  instance.strandGeometry->getBBox(bounds);
  EXPECT_GE(bounds.pmin.z, 9.9f);
  EXPECT_LE(bounds.pmax.z, 11.1f);
  EXPECT_LE(bounds.pmax.x, 2.1f);
  end(core, instances);
}

TEST_F(FurRender, WithoutASourceNodeNothingRendersAndNothingIsReported) {
  params().SetValue(sourceNode, 0, static_cast<ReferenceTarget *>(nullptr));
  for (bool motionBlur : {false, true}) {
    FurCore core({.motionBlur = motionBlur});
    const std::vector<KRenderInstance *> instances = begin(core);
    EXPECT_TRUE(renderObject().faceAreas.empty());
    ASSERT_NE(instances[0]->mesh, nullptr);
    EXPECT_EQ(instances[0]->mesh->getNumFaces(), 0);
    if (motionBlur)
      EXPECT_TRUE(static_cast<MovingFurInstance *>(instances[0])->strandGeometries.empty());
    else
      EXPECT_EQ(static_cast<StaticFurInstance *>(instances[0])->strandGeometry, nullptr);
    end(core, instances);
    EXPECT_TRUE(core.log.lines.empty()) << core.log.lines.front();
  }
}

TEST_F(FurRender, HostQueriesSeeANodeWithoutAMesh) {
  FurCore core({});
  const std::vector<KRenderInstance *> instances = begin(core);
  KRenderInstance &instance = *instances[0];
  EXPECT_TRUE(instance.MeshValidity().IsInfinite());
  EXPECT_EQ(instance.GetFaceNormal(0), Point3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(instance.GetFaceVertNormal(0, 2), Point3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(instance.GetCamVert(3), Point3(0.0f, 0.0f, 0.0f));
  const Point3 marker(7.0f, 7.0f, 7.0f);
  Point3 normals[3] = {marker, marker, marker}, objVerts[3] = {marker, marker, marker},
         camVerts[3] = {marker, marker, marker};
  instance.GetFaceVertNormals(0, normals);
  instance.GetObjVerts(0, objVerts);
  instance.GetCamVerts(0, camVerts);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(normals[k], marker);
    EXPECT_EQ(objVerts[k], marker);
    EXPECT_EQ(camVerts[k], marker);
  }
  EXPECT_EQ(instance.mesh->getNumFaces(), 0);
  end(core, instances);
}

// n geometry samples (at least 2) across the motion-blur interval give n - 1 moving generators
// that split the interval evenly.
TEST_F(FurRender, GeometrySamplesSplitTheMotionBlurInterval) {
  struct Case {
    int samples;
    std::vector<int> times;
  };
  for (const Case &c : {Case{1, {0, 160}}, Case{4, {0, 53, 106, 160}}}) {
    FurCore core({.motionBlur = true, .geometrySamples = c.samples});
    const std::vector<KRenderInstance *> instances = begin(core);
    auto &instance = *static_cast<MovingFurInstance *>(instances[0]);
    EXPECT_EQ(renderObject().sampleTimes, c.times);
    const int count = static_cast<int>(c.times.size());
    EXPECT_EQ(instance.sampleCount, count);
    ASSERT_EQ(instance.strandGeometries.size(), static_cast<size_t>(count - 1));
    for (int i = 0; i < count - 1; i++) {
      MovingBox bounds;
      instance.strandGeometries[static_cast<size_t>(i)]->getBBox(bounds);
      EXPECT_FLOAT_EQ(bounds.t0, static_cast<float>(i) / static_cast<float>(count - 1)) << c.samples;
      EXPECT_FLOAT_EQ(bounds.t1, static_cast<float>(i + 1) / static_cast<float>(count - 1)) << c.samples;
    }
    end(core, instances);
  }
}

// A second fur node of the same object asks for 3 samples and moves; the render object's 5
// decide.
TEST_F(FurRender, TheRenderObjectsSamplesOverrideANodesCount) {
  INode *second = scene.CreateObjectNode(fur, "fur2");
  second->SetNodeTM(0, translation(0.0f, 0.0f, 0.0f));
  second->SetNodeTM(160, translation(50.0f, 0.0f, 0.0f));
  second->SetUserPropBool("Kelo_MoBlur_DefaultGeomSamples", FALSE);
  second->SetUserPropInt("Kelo_MoBlur_GeomSamples", 3);
  FurCore core({.motionBlur = true, .geometrySamples = 5});
  const std::vector<KRenderInstance *> instances = begin(core, 0, {furNode, second});
  EXPECT_EQ(renderObject().sampleCount, 5);
  auto &moved = *static_cast<MovingFurInstance *>(instances[1]);
  EXPECT_EQ(moved.sampleCount, 5);
  EXPECT_EQ(moved.strandGeometries.size(), 4u);
  end(core, instances);
}

TEST_F(FurRender, TheNearestSampleMeshAnswersATime) {
  FurCore core({.motionBlur = true, .geometrySamples = 3});
  const std::vector<KRenderInstance *> instances = begin(core);
  KeloFurRenderObject &object = renderObject();
  ASSERT_EQ(object.sampleTimes, (std::vector<int>{0, 80, 160}));
  struct Case {
    int time, sample;
  };
  for (const Case &c : {Case{-10, 0}, Case{0, 0}, Case{39, 0}, Case{40, 1}, Case{119, 1}, Case{120, 2},
                        Case{160, 2}, Case{500, 2}})
    EXPECT_EQ(&object.getSampleMesh(c.time), &object.sampleMeshes[static_cast<size_t>(c.sample)]) << c.time;
  end(core, instances);
}

// Motion blur places the sample meshes where the source node stands at the samples' times.
TEST_F(FurRender, MovingSamplesFollowTheSourceNode) {
  source->SetNodeTM(160, translation(8.0f, 0.0f, 10.0f));
  FurCore core({.motionBlur = true, .geometrySamples = 2});
  const std::vector<KRenderInstance *> instances = begin(core);
  auto &instance = *static_cast<MovingFurInstance *>(instances[0]);
  EXPECT_FLOAT_EQ(instance.placedMeshes[0].placement.offs.x, 0.0f);
  EXPECT_FLOAT_EQ(instance.placedMeshes[1].placement.offs.x, 8.0f);
  MovingBox bounds;
  instance.strandGeometries[0]->getBBox(bounds);
  EXPECT_NEAR(bounds.box[1].pmin.x, 8.0f, 1e-4f);  // per unit of the interval
  EXPECT_NEAR(bounds.box[1].pmax.x, 8.0f, 1e-4f);
  end(core, instances);
}

// A map that counts its updates and the times they asked for.
class CountingMap : public Texmap {
public:
  std::vector<int> updates;
  AColor EvalColor(ShadeContext &) override { return AColor(1.0f, 1.0f, 1.0f, 1.0f); }
  void Update(TimeValue t, Interval &) override { updates.push_back(t); }
};

// Every frame brings the switched-on maps to the frame's time; a map whose switch is off is left
// alone, and a switch without a map does nothing.
TEST_F(FurRender, FramesUpdateTheSwitchedOnMaps) {
  IParamBlock2 &maps = *fur->GetParamBlock(mapsBlockId);
  auto *length = new CountingMap, *bend = new CountingMap;
  maps.SetValue(map_length, 0, length);
  maps.SetValue(map_bend, 0, bend);
  maps.SetValue(map_bend_on, 0, 0);
  FurCore core({});
  const std::vector<KRenderInstance *> instances = begin(core, 0);
  frame(core, instances, 160);
  EXPECT_EQ(length->updates, (std::vector<int>{0, 160}));
  EXPECT_TRUE(bend->updates.empty());
  end(core, instances);
}

class Closest : public KUtils::HitReceiver {
public:
  KUtils::IntersectionData hit;
  int report(KUtils::RaycastRecord &rc, int isHit, int) override {
    if (isHit) rc.hit.primitive->getSurfaceInfo(&rc, &hit);
    return 0;
  }
};

// Straight strands of 5 knots, 1 long, over the square at z = 10: a hit at height h has w =
// h (5 - 1) / 5 in the W channel, from 0 at the root to 4/5 at the tip. Other channels keep the
// source's coordinates at the root; a W channel the source lacks reads (0, 0, w).
TEST_F(FurRender, StrandHitsReadTheRootsCoordinatesWithWAlongTheStrand) {
  params().SetValue(generateWcoord, 0, 1);
  params().SetValue(wChannel, 0, 1);
  FurCore core({});
  const std::vector<KRenderInstance *> instances = begin(core);
  core.rayServer->build(1, &manager, nullptr, nullptr);
  auto &instance = *static_cast<StaticFurInstance *>(instances[0]);
  int hits = 0;
  for (float h : {0.1f, 0.3f, 0.5f, 0.7f, 0.95f}) {
    for (float x = 0.3f; x < 1.8f; x += 0.05f) {
      KUtils::RaycastRecord rc = {};
      rc.setRay(Vector(x, -5.0f, 10.0f + h), Vector(0.0f, 1.0f, 0.0f));
      rc.tMax = 1e9;
      Closest receiver;
      if (!core.rayServer->intersect(rc, 0, &receiver, 0.0)) continue;
      hits++;
      const KUtils::IntersectionData &record = receiver.hit;
      EXPECT_EQ(record.shadeData, &instance.shadeData);
      EXPECT_EQ(record.surfaceShader, &instance.surfaceShader);
      EXPECT_NEAR(record.w, h * 4.0f / 5.0f, 0.03f);
      KUtils::KeloContext context;
      context.hit = record;
      const Vector uvw = record.shadeData->getUVWcoords(context, 1);
      EXPECT_FLOAT_EQ(uvw.z, record.w);
      // u = x / 2 and v = y / 2 of the root on the square.
      EXPECT_GE(uvw.x, 0.0f);
      EXPECT_LE(uvw.x, 1.0f);
      EXPECT_NEAR(uvw.y, record.point.y / 2.0f, 0.05f);
      Vector corners[3];
      ASSERT_EQ(record.shadeData->getFaceUVWs(corners, 2, context), 1);
      EXPECT_EQ(corners[0].z, 0.0f);  // channel 2 keeps the source's W
    }
  }
  EXPECT_GT(hits, 20);
  manager.releaseAll(0);
  core.rayServer->freeAll();
  params().SetValue(wChannel, 0, 3);
  frame(core, instances, 0);
  KUtils::KeloContext context;
  context.hit.faceIndex = 0;
  context.hit.w = 0.4f;
  Vector corners[3];
  ASSERT_EQ(instance.shadeData.getFaceUVWs(corners, 3, context), 1);
  for (const Vector &corner : corners) {
    EXPECT_EQ(corner.x, 0.0f);
    EXPECT_EQ(corner.y, 0.0f);
    EXPECT_EQ(corner.z, 0.4f);
  }
  end(core, instances);
}

}  // namespace
