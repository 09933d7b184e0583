// The multi-sample mesh object and instance: the geometry samples taken across the shutter
// interval, their chain, re-evaluation by validity, evaluation failures, and the render meshes
// that an instance makes from the samples and its node's motion.
#include "geometry/multisamplemeshobject.h"

#include "geometry/fixedrendermesh.h"
#include "geometry/movingrendermesh.h"
#include "geometrytestdoubles.h"
#include "host/inode.h"
#include "sobrane/kelocontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace geometrytest {
namespace {

// A mesh object whose render mesh at t is its base mesh moved by t / 8 along x, lent to the
// caller (kept by the object until the next call), with a chosen validity. onRender runs inside
// each render-mesh call.
class LentObject : public GeomObject {
public:
  Mesh base = makeTriangle();
  Mesh lent;
  Interval valid = FOREVER;
  std::vector<int> times;
  std::function<void(TimeValue)> onRender;

  Interval ObjectValidity(TimeValue) override { return valid; }
  Mesh* GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) override {
    times.push_back(t);
    lent = base;
    for (int i = 0; i < lent.numVerts; i++) lent.verts[i].x += static_cast<float>(t) / 8.0f;
    needDelete = FALSE;
    if (onRender) onRender(t);
    return &lent;
  }
};

// A node's object reference that evaluates to early before tick 100 and to late from then on,
// and throws at the ticks of throwAt.
class SwitchingObject : public Object {
public:
  LentObject early, late;
  std::set<TimeValue> throwAt;

  ObjectState Eval(TimeValue t) override {
    if (throwAt.count(t)) throw 1;
    return ObjectState(t < 100 ? &early : &late);
  }
};

// A shape; the object takes shapes as it takes geometry.
class ShapeLike : public Object {
public:
  SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
};

Matrix3 placedAt(float x) {
  Matrix3 tm(TRUE);
  tm.SetTrans(Point3(x, 0.0f, 5.0f));
  return tm;
}

bool logged(const RecordingLog& log, const std::string& text) {
  return std::any_of(log.lines.begin(), log.lines.end(), [&](const RecordingLog::Line& l) { return l.text == text; });
}

// The node Box01 standing at x = 0 (moving when a test keys it), its object with 3 geometry
// samples per sequence over the shutter interval 0 to 160, and the instances that a test adds.
class MultiSampleTest : public ::testing::Test {
protected:
  MultiSampleTest() {
    core.sequence.params.moblur_on = 1;
    core.sequence.params.moblur_geomSamples = 3;
    shutter(0.0, 160.0);
    node.SetNodeTM(0, placedAt(0.0f));
    other.SetNodeTM(0, placedAt(0.0f));
  }
  ~MultiSampleTest() override {
    for (MultiSampleMeshInstance* instance : instances) {
      instance->frameEnd(&core);
      instance->renderEnd(&core);
      object.deleteRenderInstance(instance);
    }
    object.renderEnd(&core);
  }

  void shutter(double start, double end) {
    core.frame.shutterStart = start;
    core.frame.shutterEnd = end;
  }
  // Keys the node from x0 at tick 0 to x1 at tick 160.
  static void move(INode& moved, float x0, float x1) {
    moved.SetNodeTM(0, placedAt(x0));
    moved.SetNodeTM(160, placedAt(x1));
  }
  // The object for reference, evaluated to evaluated, with one instance on node; renderBegin.
  void begin(Object* reference, Object* evaluated) {
    node.SetObjectRef(reference);
    ASSERT_EQ(object.init(ObjectState(evaluated), &node, &core), 1);
    object.renderBegin(0, &core);
    addInstance(node);
  }
  MultiSampleMeshInstance& addInstance(INode& instanceNode) {
    auto* made = static_cast<MultiSampleMeshInstance*>(
        object.newRenderInstance(&instanceNode, &core, static_cast<int>(instances.size())));
    EXPECT_NE(made, nullptr);
    made->renderBegin(0, &core);
    instances.push_back(made);
    return *made;
  }
  // Ends the frame before (when one ran) and begins the next at t.
  void frame(TimeValue t) {
    for (MultiSampleMeshInstance* instance : instances) instance->frameEnd(&core);
    object.frameBegin(t, &core);
    for (MultiSampleMeshInstance* instance : instances) instance->frameBegin(t, &core);
  }
  MultiSampleMeshInstance& instance() { return *instances.front(); }

  TestCore core;
  INode node{"Box01"};
  INode other{"Box02"};  // a second node of the object, standing at x = 0
  MultiSampleMeshObject object;
  std::vector<MultiSampleMeshInstance*> instances;
};

TEST_F(MultiSampleTest, TakesGeometryAndShapesOnly) {
  LentObject geometry;
  ShapeLike shape;
  CameraLikeObject camera;
  struct Case {
    const char* name;
    Object* evaluated;
    int result;
  } cases[] = {{"geometric object", &geometry, 1}, {"shape", &shape, 1}, {"camera", &camera, 0}, {"none", nullptr, 0}};
  for (const Case& c : cases) {
    MultiSampleMeshObject other;
    EXPECT_EQ(other.init(ObjectState(c.evaluated), &node, &core), c.result) << c.name;
  }
}

// An object that only moves is evaluated once, without a copy of the host's mesh; every sample's
// moving mesh renders that one mesh at the node transform of its own tick.
TEST_F(MultiSampleTest, MovingNodeOfAConstantObjectSharesMeshInfoZero) {
  move(node, 0.0f, 16.0f);
  LentObject* mesh = new LentObject;
  begin(mesh, mesh);
  frame(0);

  EXPECT_EQ(object.usedSamples, 1);
  EXPECT_EQ(mesh->times, std::vector<int>({0}));
  EXPECT_EQ(object.meshInfos[0].mesh, &mesh->lent) << "borrowed, not copied";
  EXPECT_EQ(object.meshInfos[0].nextSample, nullptr);

  MultiSampleMeshInstance& moving = instance();
  EXPECT_EQ(moving.fixedMesh, nullptr);
  ASSERT_EQ(moving.numSamples, 3);
  ASSERT_EQ(moving.movingMeshes.size(), 3u);
  const float times[] = {0.0f, 0.5f, 1.0f};
  const int ticks[] = {0, 80, 160};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const MovingRenderMesh& sample = *moving.movingMeshes[i];
    EXPECT_EQ(sample.placement.meshInfo, &object.meshInfos[0]);
    EXPECT_FLOAT_EQ(sample.sampleTime, times[i]);
    EXPECT_EQ(sample.sampleTick, ticks[i]);
    EXPECT_FLOAT_EQ(sample.placement.placement.offs.x, 16.0f * times[i]);
    EXPECT_EQ(sample.firstSample, moving.movingMeshes[0].get());
    EXPECT_EQ(sample.nextSample, i < 2 ? moving.movingMeshes[i + 1].get() : nullptr);
    EXPECT_EQ(sample.instance, &moving);
  }
  // The host members follow the node at the shutter start.
  EXPECT_EQ(moving.objToWorld.GetTrans(), Point3(0.0f, 0.0f, 5.0f));
  EXPECT_EQ(moving.mesh, object.meshInfos[0].mesh);
  EXPECT_EQ(moving.MeshValidity(), FOREVER);

  moving.frameEnd(&core);
  EXPECT_EQ(moving.numSamples, 0);
  EXPECT_TRUE(moving.movingMeshes.empty());
}

// A deforming object gets one copied mesh per sample at the start, the midpoint and the end of the
// interval, chained; its instances take its samples whatever their nodes ask for.
TEST_F(MultiSampleTest, DeformingObjectSamplesTheIntervalAndChainsTheSamples) {
  LentObject* mesh = new LentObject;
  mesh->valid = Interval(0, 0);
  begin(mesh, mesh);
  other.SetObjectRef(mesh);
  other.SetUserPropBool("Kelo_MoBlur_DefaultGeomSamples", FALSE);
  other.SetUserPropInt("Kelo_MoBlur_GeomSamples", 7);
  addInstance(other);
  frame(0);

  ASSERT_EQ(object.numSamples, 3);
  EXPECT_EQ(object.usedSamples, 3);
  EXPECT_EQ(mesh->times, std::vector<int>({0, 80, 160}));
  const float times[] = {0.0f, 0.5f, 1.0f};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const StaticMeshInfo& sample = object.meshInfos[i];
    ASSERT_NE(sample.mesh, nullptr);
    EXPECT_EQ(sample.ownMesh, 1) << "a copy of its own";
    EXPECT_FLOAT_EQ(sample.getVertex(0).x, 10.0f * i);
    EXPECT_FLOAT_EQ(sample.sampleTime, times[i]);
    EXPECT_EQ(sample.nextSample, i < 2 ? &object.meshInfos[i + 1] : nullptr);
  }
  EXPECT_EQ(object.updateTime, 160);
  EXPECT_EQ(instance().MeshValidity(), Interval(0, 0));
  for (MultiSampleMeshInstance* made : instances) {
    SCOPED_TRACE(made->name);
    ASSERT_EQ(made->numSamples, 3);
    ASSERT_EQ(made->movingMeshes.size(), 3u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(made->movingMeshes[i]->placement.meshInfo, &object.meshInfos[i]);
  }
}

// Rays at a time inside the shutter interval meet the deforming mesh between the two samples
// around that time: the triangle runs 20 units along x over the interval.
TEST_F(MultiSampleTest, DeformingMeshIsHitWhereItIsAtTheRaysTime) {
  LentObject* mesh = new LentObject;
  mesh->valid = Interval(0, 0);
  begin(mesh, mesh);
  frame(0);
  instance().compileGeometry(&core);
  ASSERT_EQ(core.rayServer.build(1, nullptr, nullptr, nullptr), 1);
  struct Case {
    float time, x;
    bool hit;
  } cases[] = {
      {0.1f, 2.25f, true}, {0.25f, 5.25f, true}, {0.75f, 15.25f, true}, {0.75f, 5.25f, false}, {0.9f, 18.25f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "time " << c.time << " x " << c.x);
    KUtils::KeloContext context;
    context.ray = KUtils::Ray(KUtils::Vector(c.x, 0.25f, 10.0f), KUtils::Vector(0.0f, 0.0f, -1.0f));
    context.rayMax = 1e18;
    context.time = c.time;
    ASSERT_EQ(core.findIntersection(context, &context.hit), c.hit ? 1 : 0);
    if (c.hit) {
      EXPECT_NEAR(context.hit.distance, 5.0, 1e-4);
    }
  }
  core.rayServer.freeAll();
}

// A node that neither moves nor deforms within the interval renders one fixed mesh at its
// transform of the shutter start (here 80, frame time 0; the node moved before 80).
TEST_F(MultiSampleTest, StillNodeRendersOneFixedMeshAtTheShutterStart) {
  node.SetNodeTM(0, placedAt(-4.0f));
  node.SetNodeTM(80, placedAt(6.0f));
  shutter(80.0, 240.0);
  LentObject* mesh = new LentObject;
  begin(mesh, mesh);
  frame(0);

  MultiSampleMeshInstance& still = instance();
  EXPECT_EQ(still.numSamples, 1);
  EXPECT_TRUE(still.movingMeshes.empty());
  ASSERT_NE(still.fixedMesh, nullptr);
  EXPECT_EQ(still.fixedMesh->placement.meshInfo, &object.meshInfos[0]);
  EXPECT_FLOAT_EQ(still.fixedMesh->placement.placement.offs.x, 6.0f);
  EXPECT_EQ(still.objToWorld.GetTrans(), Point3(6.0f, 0.0f, 5.0f));
  EXPECT_EQ(mesh->times, std::vector<int>({80}));
  const RenderMeshSurface surface = still.getRenderMeshSurface();
  EXPECT_EQ(surface.mesh, &still.fixedMesh->placement);
  EXPECT_EQ(surface.shader, &still.surfaceShader);

  still.compileGeometry(&core);
  ASSERT_EQ(core.triangles().size(), 1u);
  still.frameEnd(&core);
  EXPECT_EQ(still.fixedMesh, nullptr);
  EXPECT_EQ(still.getRenderMeshSurface().mesh, nullptr);
}

// The samples are evaluated again only when the validity of the last evaluation at the shutter
// start does not reach the end of the new interval.
TEST_F(MultiSampleTest, ReevaluatesOnlyWhenTheValidityMissesTheIntervalEnd) {
  LentObject* mesh = new LentObject;
  mesh->valid = Interval(0, 200);
  begin(mesh, mesh);
  struct Step {
    double start, end;
    std::vector<int> evaluated;
    int usedSamples;
  } steps[] = {
      {0.0, 160.0, {0}, 1},               // valid to 200: one constant sample
      {40.0, 200.0, {}, 1},               // still within
      {-100.0, 100.0, {}, 1},             // only the end counts
      {160.0, 320.0, {160, 240, 320}, 3},  // beyond: evaluated again, deforming
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.end);
    mesh->times.clear();
    shutter(step.start, step.end);
    frame(0);
    EXPECT_EQ(mesh->times, step.evaluated);
    EXPECT_EQ(object.usedSamples, step.usedSamples);
  }
}

TEST_F(MultiSampleTest, LaterSampleThatFailsToEvaluateKeepsThePreviousObject) {
  // Frame time 160, shutter 80 to 240; the reference throws at the midpoint, 160.
  shutter(80.0, 240.0);
  SwitchingObject* reference = new SwitchingObject;
  reference->early.valid = Interval(80, 80);
  reference->throwAt = {160};
  begin(reference, &reference->early);
  frame(160);

  EXPECT_EQ(core.log.exceptions, std::vector<std::string>({"1: Calling EvalWorldState() for node 'Box01' at time 160"}));
  EXPECT_EQ(reference->early.times, std::vector<int>({80, 160})) << "the sample before's object, at the new time";
  EXPECT_EQ(reference->late.times, std::vector<int>({240}));
  ASSERT_NE(object.meshInfos[1].mesh, nullptr);
  EXPECT_FLOAT_EQ(object.meshInfos[1].getVertex(0).x, 20.0f);
  EXPECT_EQ(object.object, &reference->late);
}

TEST_F(MultiSampleTest, FirstSampleThatFailsToEvaluateLeavesNoObject) {
  shutter(80.0, 240.0);
  SwitchingObject* reference = new SwitchingObject;
  reference->throwAt = {80, 160, 240};
  begin(reference, &reference->early);
  frame(160);

  ASSERT_FALSE(core.log.exceptions.empty());
  EXPECT_EQ(core.log.exceptions.front(), "1: Calling EvalWorldState() for node \"Box01\" at time 160");
  EXPECT_EQ(object.object, nullptr);
  for (int i = 0; i < object.numSamples; i++) EXPECT_EQ(object.meshInfos[i].mesh, nullptr) << i;
  EXPECT_TRUE(object.validity.Empty()) << "the next frame evaluates again";

  // A frame whose evaluation works again renders.
  reference->throwAt.clear();
  frame(160);
  EXPECT_NE(object.meshInfos[0].mesh, nullptr);
}

// A particle mesh (velocities on the sample before) moves by its velocities over the last step:
// the last sample is left empty, yet counts.
TEST_F(MultiSampleTest, ParticleMeshLeavesTheLastSampleEmpty) {
  struct Case {
    int samples;
    std::set<TimeValue> particleTicks;  // updates that leave particle velocities
    std::vector<int> evaluated;
  } cases[] = {
      {2, {0}, {0}},
      {3, {0}, {0, 80, 160}},  // only the sample before the last decides
      {3, {0, 80}, {0, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    core.sequence.params.moblur_geomSamples = c.samples;
    LentObject* mesh = new LentObject;
    mesh->valid = Interval(0, 0);
    node.SetObjectRef(mesh);
    MultiSampleMeshObject particles;
    ASSERT_EQ(particles.init(ObjectState(mesh), &node, &core), 1);
    particles.renderBegin(0, &core);
    mesh->onRender = [&](TimeValue t) {
      const int sample = static_cast<int>(t) * (c.samples - 1) / 160;
      if (c.particleTicks.count(t)) particles.meshInfos[sample].particleVelocity.assign(3, KUtils::Vector(1, 0, 0));
    };
    particles.frameBegin(0, &core);
    EXPECT_EQ(mesh->times, c.evaluated);
    EXPECT_EQ(particles.usedSamples, c.samples);
    const StaticMeshInfo& last = particles.meshInfos[c.samples - 1];
    EXPECT_EQ(last.mesh != nullptr, c.evaluated.size() == static_cast<size_t>(c.samples));
    particles.renderEnd(&core);
    node.SetObjectRef(nullptr);
  }
}

// A geometry sample count below 1 would leave the node without geometry: one static sample, and
// the log says so, for the object's node and for an instance's.
TEST_F(MultiSampleTest, SampleCountBelowOneFallsBackToOneStaticSample) {
  node.SetUserPropBool("Kelo_MoBlur_DefaultGeomSamples", FALSE);
  node.SetUserPropInt("Kelo_MoBlur_GeomSamples", 0);
  move(node, 0.0f, 16.0f);
  LentObject* mesh = new LentObject;
  begin(mesh, mesh);
  EXPECT_EQ(object.numSamples, 1);
  EXPECT_TRUE(logged(core.log, "Node \"Box01\" asks for 0 geometry samples; it is rendered from one static sample.\n"));
  core.log.lines.clear();
  frame(0);
  MultiSampleMeshInstance& moving = instance();
  EXPECT_EQ(moving.numSamples, 1);
  EXPECT_NE(moving.fixedMesh, nullptr) << "the moving node renders, unblurred";
  EXPECT_TRUE(logged(core.log, "Node \"Box01\" asks for 0 geometry samples; it is rendered from one static sample.\n"));
}

// An instance never reaches past the object's samples: a node that asks for more samples than
// the object's node uses mesh info 0 for all of them while the object holds still, and takes the
// object's count while it deforms. Outside a sequence there is no mesh to render.
TEST_F(MultiSampleTest, InstanceSamplesStayWithinTheObjectsMeshInfos) {
  core.sequence.params.moblur_geomSamples = 2;
  LentObject* mesh = new LentObject;
  begin(mesh, mesh);
  other.SetObjectRef(mesh);
  other.SetUserPropBool("Kelo_MoBlur_DefaultGeomSamples", FALSE);
  other.SetUserPropInt("Kelo_MoBlur_GeomSamples", 5);
  move(other, 0.0f, 8.0f);
  MultiSampleMeshInstance& many = addInstance(other);
  frame(0);
  ASSERT_EQ(many.movingMeshes.size(), 5u);
  for (const auto& sample : many.movingMeshes) EXPECT_EQ(sample->placement.meshInfo, &object.meshInfos[0]);

  mesh->valid = Interval(0, 0);
  object.validity = NEVER;
  frame(0);
  ASSERT_EQ(many.numSamples, 2);
  EXPECT_EQ(many.movingMeshes[1]->placement.meshInfo, &object.meshInfos[1]);

  EXPECT_EQ(object.sampleMesh(2), nullptr);
  EXPECT_EQ(object.sampleMesh(-1), nullptr);
  object.renderEnd(&core);
  EXPECT_EQ(object.sampleMesh(0), nullptr);
  frame(0);
  EXPECT_EQ(many.numSamples, 0);
  EXPECT_TRUE(many.movingMeshes.empty());
  EXPECT_EQ(many.fixedMesh, nullptr);
}

}  // namespace
}  // namespace geometrytest
