// The static-mesh render object and instance with their fixed render meshes: re-evaluation by
// validity, the factory's kinds and log lines, meshes placed in the ray server, and the hit and
// surface answers the core reads back.
#include "geometry/staticmeshrenderobject.h"

#include "displacement/kelodisplacementmod.h"
#include "driver/hostvalues.h"
#include "geometry/displaced2dmesh.h"
#include "geometry/fixedrendermesh.h"
#include "geometry/rendermeshfactory.h"
#include "geometry/shadinginterfaceholder.h"
#include "geometrytestdoubles.h"
#include "host/derivedobject.h"
#include "host/inode.h"
#include "host/modifier.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/kelocontext.h"
#include "sobrane/testing/expectnear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace geometrytest {
namespace {

using KUtils::Vector;

// A mesh object with a chosen validity and instance dependence.
class ValidObject : public MovingObject {
public:
  // Handed back unchanged for whatever time is asked, so a test that wants re-evaluation has to
  // narrow it before the render object first evaluates the mesh.
  Interval valid = FOREVER;
  int dependent = 0;
  explicit ValidObject(const Mesh& mesh) : MovingObject(mesh) {}
  Interval ObjectValidity(TimeValue) override { return valid; }
  int IsInstanceDependent() override { return dependent; }
};

// The system's displacement modifier as the factory finds it: its class only.
// The renderer's displacement modifier without its block, as the factories meet it.
class DisplacementMod : public KeloDisplacementMod {};

void expectVector(const Vector& actual, const Vector& expected) { expectNearVector(actual, expected, 1e-5f); }

// Matches a whole line, trailing newline included, so a wanted text without its "\n" is not found.
bool logged(const RecordingLog& log, const std::string& text) {
  return std::any_of(log.lines.begin(), log.lines.end(), [&](const RecordingLog::Line& l) { return l.text == text; });
}

// One node of a 2 x 2 grid raised to z = 5, its render object and its instance through renderBegin.
class StaticMeshTest : public ::testing::Test {
protected:
  // Lifts the node by 5 along z at time 0, before a test gives it an object. The grid lies in z =
  // 0 in object space, so object point (1, 0, 0) stands at (1, 0, 5) in the world.
  void SetUp() override {
    Matrix3 tm(TRUE);
    tm.SetTrans(Point3(0.0f, 0.0f, 5.0f));
    node.SetNodeTM(0, tm);
  }
  // The instance is ended and deleted before its object ends. Tests that create no instance, or
  // have deleted theirs and cleared the pointer, skip the block; the object's renderEnd runs even
  // where renderBegin was not called.
  void TearDown() override {
    if (instance) {
      instance->renderEnd(&core);
      object.deleteRenderInstance(instance);
    }
    object.renderEnd(&core);
  }
  // Follows the order the render objects are driven in: the node gets its object, init accepts it,
  // the instance is made with render id 3, and renderBegin runs on the object before the instance.
  // A test that changes settings the mesh kind depends on has to do so before calling this.
  void begin(Object* evaluated) {
    node.SetObjectRef(evaluated);
    ASSERT_EQ(object.init(ObjectState(evaluated), &node, &core), 1);
    instance = static_cast<StaticMeshRenderInstance*>(object.newRenderInstance(&node, &core, 3));
    ASSERT_NE(instance, nullptr);
    object.renderBegin(0, &core);
    instance->renderBegin(0, &core);
  }
  // The object goes first, because it may evaluate a new mesh for time t that the instance then
  // places.
  void frame(TimeValue t) {
    object.frameBegin(t, &core);
    instance->frameBegin(t, &core);
  }

  TestCore core;
  INode node{"Grid01"};
  StaticMeshRenderObject object;
  StaticMeshRenderInstance* instance = nullptr;
};

// Infinite ends are replaced one at a time, so a half-open interval keeps its number on the other
// side, while the two special intervals each turn into a single word without a comma.
TEST(StaticMeshRenderObjectText, ValidityIntervalsAsTheLogShowsThem) {
  struct Case {
    Interval valid;
    const char* text;
  } cases[] = {
      {Interval(0, 100), "0, 100"},
      {FOREVER, "forever"},
      {NEVER, "never"},
      {Interval(TIME_NegInfinity, 50), "-infinity, 50"},
      {Interval(-20, TIME_PosInfinity), "-20, infinity"},
  };
  for (const Case& c : cases) {
    char text[512];
    validityText(c.valid, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

// Both ends of the validity count as inside: 0 evaluates, 50 and 100 reuse the result, and 160
// evaluates again. The double answers [0, 100] at 160 too, which is why the validity still starts
// at 0 afterwards.
TEST_F(StaticMeshTest, EvaluatesOnlyWhenTheFrameLeavesTheValidity) {
  ValidObject* mesh = new ValidObject(makeGrid(2, 1.0f, 1.0f));
  mesh->valid = Interval(0, 100);
  begin(mesh);
  for (TimeValue t : {0, 50, 100, 160}) frame(t);
  EXPECT_EQ(mesh->times, std::vector<int>({0, 160}));
  EXPECT_TRUE(logged(core.log, "Validity for object \"Grid01\" is [0, 100]\n"));
  EXPECT_EQ(instance->MeshValidity().Start(), 0);

  // The object is initialised again after the flag changes. The two frames at the same time 170
  // then add two evaluations to the two made before, 2 + 2 = 4.
  mesh->dependent = 1;
  object.init(ObjectState(mesh), &node, &core);
  frame(170);
  frame(170);
  EXPECT_EQ(mesh->times.size(), 4u) << "an instance-dependent object is evaluated every frame";
}

TEST_F(StaticMeshTest, RefusesObjectsThatAreNeitherGeometryNorShapes) {
  // A separate render object takes the refused init, so the fixture's own stays as constructed for
  // TearDown.
  CameraLikeObject camera;
  StaticMeshRenderObject other;
  EXPECT_EQ(other.init(ObjectState(&camera), &node, &core), 0);
}

TEST_F(StaticMeshTest, CheckDependencyThrowsUnlessTheObjectOwnsItsMesh) {
  // The names are written straight into the object's buffer, and the message has to quote them
  // unchanged. What is thrown is a plain character pointer, so the handler must catch exactly that
  // type.
  std::strcpy(object.nodeNames, "Grid01, Grid02");
  try {
    object.checkDependency();
    ADD_FAILURE() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text,
                 "Unexpected object dependency on \"Grid01, Grid02\" - object mesh has been deleted. Kelo cannot "
                 "render this scene.\n");
  }
  // With its own copy of the mesh the object no longer depends on the node it came from, so the
  // same call returns 1 in spite of the names still being set.
  object.copyMesh = 1;
  EXPECT_EQ(object.checkDependency(), 1);
}

TEST_F(StaticMeshTest, InstancePlacesTheMeshForTheCamera) {
  // A quarter turn about z plus an uneven shift, so a swapped axis or a wrong order of transforms
  // changes the result. World point (1, 0, 5) turns to (0, 1, 5) and moves to (1, 3, -25). It is
  // set before the frame begins, when the instance works out its camera transform.
  core.frame.worldToCamera = KUtils::Transform(KUtils::Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)),
                                               Vector(1.0f, 2.0f, -30.0f));
  begin(new ValidObject(makeGrid(2, 1.0f, 1.0f)));
  frame(0);
  Point3 object3[3], camera3[3];
  instance->GetObjVerts(1, object3);
  instance->GetCamVerts(1, camera3);
  // The comparisons are exact: vertices, turn and shift are small whole numbers, so going to the
  // camera in one step or through the world leaves no rounding difference.
  for (int k = 0; k < 3; k++) {
    const Point3 expected = instance->objToCam.PointTransform(object3[k]);
    EXPECT_EQ(camera3[k], expected);
    const Point3 world = instance->objToWorld.PointTransform(object3[k]);
    EXPECT_EQ(toPoint3(core.frame.worldToCamera.transformPoint(toVector(world))), expected);
  }
  // The placed grid is 2 by 2 by 0, its diagonal is sqrt(4 + 4), and the field holds 1.414, the
  // half itself and not its square.
  EXPECT_FLOAT_EQ(instance->radsq, std::sqrt(8.0f) * 0.5f) << "half the box diagonal";
  EXPECT_TRUE(logged(core.log, "Creating render mesh for \"Grid01\": fixed mesh\n"));
}

TEST_F(StaticMeshTest, PlainMeshAnswersTheCoresHitAndSurfaceQueries) {
  // The last two arguments scale the map coordinates, not the grid: the squares stay 1 unit wide
  // while u and v grow by 0.5 per unit.
  begin(new ValidObject(makeGrid(2, 0.5f, 0.5f)));
  // The driver's scene update writes the transform 8 ticks on; the node stands still.
  instance->objectTransform = toTransform(node.GetObjTMAfterWSM(8));
  frame(0);
  // The triangles have to be in the ray server before it is built, or the ray below would find
  // nothing.
  instance->compileGeometry(&core);
  core.rayServer.build(1, nullptr, nullptr, nullptr);
  KUtils::KeloContext context;
  context.core = &core;
  // Straight down from z = 10 onto the grid at z = 5. The direction has unit length, so the
  // distance is 5 in world units.
  context.ray = KUtils::Ray(Vector(1.5f, 0.25f, 10.0f), Vector(0.0f, 0.0f, -1.0f));
  context.rayMax = 1e18;
  KUtils::IntersectionData& hit = context.hit;
  ASSERT_EQ(core.findIntersection(context, &hit), 1);
  EXPECT_EQ(hit.surfaceShader, &instance->surfaceShader);
  EXPECT_EQ(hit.surfaceProperties, &instance->surfaceProperties);
  expectVector(hit.point, Vector(1.5f, 0.25f, 5.0f));
  expectVector(hit.normal, Vector(0.0f, 0.0f, 1.0f));
  expectVector(hit.geomNormal, Vector(0.0f, 0.0f, 1.0f));
  EXPECT_NEAR(hit.distance, 5.0, 1e-5);
  // Each square gives two faces and squares run along x first, so the square at (1, 0) holds faces
  // 2 and 3. The point lies at (0.5, 0.25) inside it, which falls in the first of the two.
  EXPECT_EQ(hit.faceIndex, 2) << "the first face of the square at (1, 0)";
  // The hit keeps a corner and two edges: bary.y weighs e1 and bary.z weighs e2, and the first
  // weight is implied by the sum of 1.
  expectVector(hit.p0 + hit.e1 * hit.bary.y + hit.e2 * hit.bary.z, hit.point);

  // The surface interfaces through the mesh's holder, and the shade data's face answers.
  auto* normals = static_cast<KUtils::SurfaceNormalsInterface*>(hit.surfaceData->findInterface(0xFFFF0001));
  // The id asked for has to belong to the type cast to, since static_cast makes no check at run
  // time; an unknown pairing would show up as wrong calls and not as a null pointer.
  auto* data = static_cast<KUtils::SurfaceDataInterface*>(hit.surfaceData->findInterface(2006012001));
  ASSERT_NE(normals, nullptr);
  ASSERT_NE(data, nullptr);
  expectVector(normals->getPoint(context, 1), hit.point);
  // In object space the node's lift of 5 is gone, so the same hit has z = 0 here.
  expectVector(data->getObjectPoint(context), Vector(1.5f, 0.25f, 0.0f));
  expectVector(data->objectToWorldPoint(context, Vector(0.0f, 0.0f, 0.0f)), Vector(0.0f, 0.0f, 5.0f));
  expectVector(data->getVelocity(context), Vector(0.0f, 0.0f, 0.0f));
  ASSERT_NE(hit.shadeData, nullptr);
  EXPECT_EQ(hit.shadeData->getEdgeVisibility(context), 7);
  // Map coordinates follow the object position times 0.5: 1.5 becomes 0.75 and 0.25 becomes 0.125.
  expectVector(hit.shadeData->getUVWcoords(context, 1), Vector(0.75f, 0.125f, 0.0f));
  auto* ids = static_cast<ShadingInterfaceHolder::SurfaceIdInterface*>(hit.shadeData->findInterface(0xFFFF0002));
  ASSERT_NE(ids, nullptr);
  // The 3 is the render id that begin passes to newRenderInstance.
  EXPECT_EQ(ids->getRenderID(), 3);
  EXPECT_EQ(ids->getPrimaryVisible(), 1);
}

// An invisible instance adds no triangles, yet its mesh still takes its generator id.
TEST_F(StaticMeshTest, InvisibleInstanceAddsNoGeometry) {
  begin(new ValidObject(makeGrid(2, 1.0f, 1.0f)));
  frame(0);
  instance->visibility = 0.0f;
  // newId uses up an id itself. If it returns N here, the compile takes N + 1 and the next call
  // returns N + 2; without the mesh's own id the difference would be 1.
  const int before = core.rayServer.newId();
  instance->compileGeometry(&core);
  EXPECT_EQ(core.rayServer.newId(), before + 2);
  EXPECT_TRUE(core.triangles().empty());
  instance->visibility = 1.0f;
  instance->compileGeometry(&core);
  // Four squares of two triangles each.
  EXPECT_EQ(core.triangles().size(), 8u);
}

TEST_F(StaticMeshTest, DynamicMeshIsHitThroughItsOwnTree) {
  // Has to be set before begin, because the kind of render mesh is already chosen when the
  // instance begins rendering.
  core.sequence.instancedObjects = 1;
  begin(new ValidObject(makeGrid(2, 1.0f, 1.0f)));
  frame(0);
  EXPECT_TRUE(logged(core.log, "Creating render mesh for \"Grid01\": fixed dynamic mesh\n"));
  EXPECT_TRUE(logged(core.log, "Bounding box for \"Grid01\" is [0,0,5]-[2,2,5]\n"));
  // Set before the compile, which sizes the scratch records by it; a later change would leave too
  // few or too many.
  core.sequence.numThreads = 2;
  instance->compileGeometry(&core);
  // One scratch record per render thread, made when the mesh is compiled.
  const std::vector<MeshThreadRecord>& records = instance->getRenderMeshSurface().mesh->threadRecords;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].second, -1);
  // The dynamic mesh is reached through this manager, where the plain mesh test passes null. It
  // stays in scope until after the ray is traced.
  KUtils::DefaultDynamicGeometryManager manager(1);
  core.rayServer.build(1, &manager, nullptr, nullptr);
  KUtils::KeloContext context;
  context.ray = KUtils::Ray(Vector(1.5f, 0.25f, 10.0f), Vector(0.0f, 0.0f, -1.0f));
  context.rayMax = 1e18;
  ASSERT_EQ(core.findIntersection(context, &context.hit), 1);
  expectVector(context.hit.point, Vector(1.5f, 0.25f, 5.0f));
  expectVector(context.hit.normal, Vector(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(context.hit.surfaceShader, &instance->surfaceShader);
  EXPECT_EQ(context.hit.faceIndex, 2);
  core.rayServer.freeAll();
}

// The driver writes an instance's transform 8 ticks on only for a velocity channel; without one
// a node away from the origin stands still instead of running back to it. The object's vertices
// run 1 unit along x in 8 ticks: 20 units per frame of 160 ticks.
TEST(StaticMeshVelocity, MovesOnlyByWhatTheVelocityChannelsTake) {
  // Velocity is the difference of two positions 8 ticks apart times 160 / 8 = 20. A later offset
  // of (0, 1, 5) against the node's (0, 0, 5) gives 1 * 20 = 20 along y and nothing along z. Were
  // an unwritten transform at the origin used, z would run at (0 - 5) * 20 = -100.
  struct Case {
    const char* name;
    std::vector<int> channels;
    Vector laterOffset;  // objectTransform's translation, when written
    bool written;
    Vector velocity;
  };
  const Case cases[] = {
      {"no velocity channel, transform unwritten", {}, Vector(0, 0, 0), false, Vector(0, 0, 0)},
      {"velocity channel, node still", {9199}, Vector(0, 0, 5), true, Vector(20, 0, 0)},
      {"velocity channel, node moved along y", {113}, Vector(0, 1, 5), true, Vector(20, 20, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDriver driver(c.channels);
    INode node("Grid01");
    Matrix3 tm(TRUE);
    tm.SetTrans(Point3(0.0f, 0.0f, 5.0f));
    node.SetNodeTM(0, tm);
    auto* grid = new ValidObject(makeGrid(2, 1.0f, 1.0f));
    node.SetObjectRef(grid);
    StaticMeshRenderObject object;
    ASSERT_EQ(object.init(ObjectState(grid), &node, driver.core()), 1);
    auto* instance = static_cast<StaticMeshRenderInstance*>(object.newRenderInstance(&node, driver.core(), 3));
    ASSERT_NE(instance, nullptr);
    object.renderBegin(0, driver.core());
    instance->renderBegin(0, driver.core());
    // Stands in for the driver's scene update, and so has to come before frameBegin, where the
    // instance places its mesh from both transforms.
    if (c.written) instance->objectTransform = KUtils::Transform(KUtils::Matrix(1), c.laterOffset);
    object.frameBegin(0, driver.core());
    instance->frameBegin(0, driver.core());
    ASSERT_NE(instance->renderMesh, nullptr);
    // The three weights sum to 1. All vertices move alike here, so another point of the face would
    // give the same velocity.
    expectVector(instance->renderMesh->placement.getVelocity(0, Vector(0.2f, 0.3f, 0.5f)), c.velocity);
    instance->renderEnd(driver.core());
    object.deleteRenderInstance(instance);
    object.renderEnd(driver.core());
  }
}

// A texture bake finds the instance's placed mesh and what its hits carry, for both fixed kinds,
// and nothing once the render mesh is gone.
TEST_F(StaticMeshTest, InstanceAnswersItsRenderMeshSurfaceForABake) {
  // Both kinds go through the fixture's one object and instance, so each pass has to tear down
  // what begin set up before the next pass starts.
  for (int dynamic : {0, 1}) {
    SCOPED_TRACE(dynamic ? "dynamic mesh" : "plain mesh");
    core.sequence.instancedObjects = dynamic;
    begin(new ValidObject(makeGrid(2, 1.0f, 1.0f)));
    frame(0);
    const RenderMeshSurface surface = instance->getRenderMeshSurface();
    FixedRenderMesh* mesh = instance->renderMesh;
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(surface.mesh, &mesh->placement);
    EXPECT_EQ(surface.shader, &instance->surfaceShader);
    // The holder is a base of the mesh and may lie at another address inside it, so the cast is
    // needed to compare like with like.
    EXPECT_EQ(surface.surfaceData, static_cast<InterfaceHolder*>(mesh));
    EXPECT_EQ(surface.shadeData, &mesh->shadeData);
    ASSERT_NE(surface.mesh->meshInfo, nullptr);
    EXPECT_EQ(surface.mesh->meshInfo->mesh, object.meshInfo.mesh);
    expectVector(surface.mesh->getVertex(0), Vector(0.0f, 0.0f, 5.0f));
    // Ending the instance drops its render mesh, so the pointers in the surface taken above must
    // not be followed from here on; the new answer has to be null in all four places.
    instance->renderEnd(&core);
    const RenderMeshSurface gone = instance->getRenderMeshSurface();
    EXPECT_EQ(gone.mesh, nullptr);
    EXPECT_EQ(gone.shader, nullptr);
    EXPECT_EQ(gone.surfaceData, nullptr);
    EXPECT_EQ(gone.shadeData, nullptr);
    object.deleteRenderInstance(instance);
    // TearDown ends and deletes whatever this pointer still names, so it has to be cleared or the
    // last instance would be deleted twice.
    instance = nullptr;
    object.renderEnd(&core);
  }
}

TEST_F(StaticMeshTest, DisplacementModifierIsUsedOnlyEnabledAndWhenDisplacementIsOn) {
  ValidObject* mesh = new ValidObject(makeGrid(2, 1.0f, 1.0f));
  IDerivedObject* stack = new IDerivedObject(mesh);
  DisplacementMod* lower = new DisplacementMod;
  DisplacementMod* upper = new DisplacementMod;
  // Added in this order, the second modifier ends up above the first. The steps below turn them
  // off from the top down and show which one the choice falls on.
  stack->AddModifier(lower);
  stack->AddModifier(upper);
  node.SetObjectRef(stack);
  ASSERT_EQ(object.init(ObjectState(mesh), &node, &core), 1);
  instance = static_cast<StaticMeshRenderInstance*>(object.newRenderInstance(&node, &core, 0));
  ASSERT_NE(instance, nullptr);
  // Both modifiers are enabled here, so the plain mesh comes from the option alone being off.
  EXPECT_EQ(chooseRenderMeshKind(instance, &core), RenderMeshKind::plain) << "displacement off";
  core.sequence.params.options_displacement = 1;
  upper->DisableMod();
  EXPECT_EQ(chooseRenderMeshKind(instance, &core), RenderMeshKind::displaced2d) << "the lower one, type 0";
  lower->DisableMod();
  EXPECT_EQ(chooseRenderMeshKind(instance, &core), RenderMeshKind::plain);

  // The same rule is applied when the instance begins rendering: with the lower modifier on again,
  // the mesh actually made is the 2d-displaced kind.
  lower->EnableMod();
  object.renderBegin(0, &core);
  instance->renderBegin(0, &core);
  EXPECT_NE(dynamic_cast<Fixed2dDisplacedMesh*>(instance->renderMesh), nullptr);
  EXPECT_TRUE(logged(core.log, "Creating render mesh for \"Grid01\": fixed 2d-displaced mesh\n"));
}

}  // namespace
}  // namespace geometrytest
