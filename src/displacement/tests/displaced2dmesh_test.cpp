// The 2D-displaced render meshes in a running sequence: the modifier's shared height grid over
// the frames, and rays through the ray server onto the displaced surface.
#include "geometry/displaced2dmesh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

#include "displacement/kelodisplacementmod.h"
#include "displacement/landscapegrid.h"
#include "driver/tests/drivertestdoubles.h"
#include "geometry/corerecords.h"
#include "geometry/staticmeshinfo.h"
#include "geometry/tests/geometrytestdoubles.h"
#include "host/mesh.h"
#include "host/paramblock.h"
#include "raycast/tests/testrays.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/intersectiondata.h"
#include "sobrane/kelocontext.h"
#include "sobrane/raycaster.h"

namespace {

using KUtils::Vector;

// A map of a function of the texture position whose validity at t is given.
class FieldMap : public Texmap {
public:
  // With the fixture's amount 2 and shift 0.25, this default gives a flat surface at 0.25 + 2 *
  // 0.5 = 1.25, the height most distance checks below are built on.
  std::function<float(float, float)> value = [](float, float) { return 0.5f; };
  std::function<Interval(TimeValue)> validity = [](TimeValue) { return FOREVER; };
  // Atomic so that the count stays exact even if several threads of the sequence evaluate the map
  // at once.
  std::atomic<int> evaluations{0};

  AColor EvalColor(ShadeContext& sc) override {
    evaluations++;
    // Reads channel 1, the one the test meshes carry their texture vertices in; a mesh without
    // that channel has no position to sample.
    const Point3 uvw = sc.UVW(1);
    const float v = value(uvw.x, uvw.y);
    return AColor(v, v, v, 1.0f);
  }
  Interval Validity(TimeValue t) override { return validity(t); }
};

// A driver in an eight-thread sequence and a 4 x 4 grid of squares over [0, 4]^2 at z = 0 whose
// channel 1 maps the grid onto one texture tile, displaced by a modifier with its own map.
class Landscape2dFixture : public drivertest::DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // The thread count and the displacement option are written into data before restart, so that
    // the restarted driver is the one that runs with them.
    data.numThreads = 8;
    data.params.options_displacement = 1;
    restart();
    hostMesh = geometrytest::makeGrid(4, 0.25f, 0.25f);
    // A test that replaces hostMesh has to call update again before frame, because init is handed
    // meshInfo and not the mesh itself.
    meshInfo.update(hostMesh);
    std::snprintf(instance.name, sizeof instance.name, "terrain");
    modifier = static_cast<KeloDisplacementMod*>(static_cast<Modifier*>(GetKeloDisplacementModDesc()->Create()));
    map = new FieldMap;
    block().SetValue(dm_type, 0, 0);
    block().SetValue(dm_texmap, 0, map);
    // 33 samples a side make a grid of size 32, one cell fewer than samples.
    block().SetValue(dm_resolution, 0, 33);
    block().SetValue(dm_amount, 0, 2.0f);
    block().SetValue(dm_shift, 0, 0.25f);
  }
  // Not in TearDown, which restart calls.
  ~Landscape2dFixture() override {
    // As a member, the mesh would otherwise outlive this body and be destroyed after the modifier
    // it was constructed with.
    mesh.reset();
    modifier->DeleteThis();
  }

  KUtils::KeloCore* core() { return driver.get(); }
  IParamBlock2& block() { return *modifier->GetParamBlock(0); }
  // The frame steps of a fixed mesh at time t, as the instance runs them, then the geometry.
  void frame(int t, const KUtils::Transform& placement = KUtils::Transform(1)) {
    // Later frames run on the same mesh object, so whatever it and the modifier keep from one
    // frame to the next is exercised. frameEnd is left out on purpose of the steps below: tests
    // that depend on the validity intervals call it themselves.
    if (!mesh) mesh = std::make_unique<Fixed2dDisplacedMesh>(modifier);
    const KUtils::Transform identity(1);
    instance.frameTime = t;
    mesh->init(placement, meshInfo, nullptr, &instance, core(), identity, identity);
    mesh->sampleDisplacementMap(t, core());
    mesh->compileDisplacementMap(t, core());
    mesh->compileGeometry(core());
  }
  // Builds the ray server's trees over what the meshes added.
  void build() { coreSequence(core())->rayServer->build(1, &manager, nullptr, nullptr); }
  void finish() {
    manager.releaseAll(0);
    coreSequence(core())->rayServer->freeAll();
  }
  // Traces from origin along direction at time; the closest hit, or none.
  int trace(const Vector& origin, const Vector& direction, float time, KUtils::RaycastRecord& rc) {
    // The receiver's hit is copied back into the query record because getSurfaceInfo is later
    // given that record alone. After a miss the function returns 0 and rc.hit holds nothing
    // useful.
    rc = makeQuery(origin, direction);
    rc.time = time;
    ClosestHit receiver;
    coreSequence(core())->rayServer->intersect(rc, 0, &receiver, 0.0);
    rc.hit = receiver.hit;
    return receiver.hits;
  }

  Mesh hostMesh;
  StaticMeshInfo meshInfo;
  drivertest::TestInstance instance;
  KeloDisplacementMod* modifier = nullptr;
  FieldMap* map = nullptr;
  std::unique_ptr<Fixed2dDisplacedMesh> mesh;
  KUtils::DefaultDynamicGeometryManager manager{8};
};

TEST_F(Landscape2dFixture, InitScalesTheValuesAndCreatesTheGridNeverValid) {
  block().SetValue(dm_relativeToBBox, 0, 1);
  block().SetValue(dm_waterLevelOn, 0, 1);
  block().SetValue(dm_waterLevelValue, 0, 0.5f);
  Fixed2dDisplacedMesh fixed(modifier);
  const KUtils::Transform identity(1);
  instance.frameTime = 0;
  fixed.init(identity, meshInfo, nullptr, &instance, core(), identity, identity);
  // sqrt(32) / 10 is about 0.566, so amount becomes about 1.131 and shift about 0.141. The low
  // bound is the scaled shift and the high bound is shift plus amount, about 1.273.
  const float scale = std::sqrt(32.0f) / 10.0f;  // a tenth of the box diagonal (4, 4, 0)
  EXPECT_FLOAT_EQ(fixed.displacement.amount, 2.0f * scale);
  EXPECT_FLOAT_EQ(fixed.displacement.shift, 0.25f * scale);
  EXPECT_FLOAT_EQ(fixed.displacement.waterLevel, 0.5f * scale);
  EXPECT_FLOAT_EQ(fixed.displacement.low, 0.25f * scale);
  EXPECT_FLOAT_EQ(fixed.displacement.high, 2.25f * scale);
  ASSERT_NE(modifier->landscapeGrid, nullptr);
  // Empty intervals contain no time, so the first frame has to sample. Until then the grid exists
  // with size 0, and init alone evaluates nothing.
  EXPECT_TRUE(modifier->gridInterval.Empty());
  EXPECT_TRUE(modifier->textureInterval.Empty());
  EXPECT_EQ(modifier->landscapeGrid->size, 0);
  // The grid receives the scaled level.
  fixed.sampleDisplacementMap(0, core());
  EXPECT_FLOAT_EQ(modifier->landscapeGrid->waterLevel, 0.5f * scale);
  EXPECT_EQ(modifier->landscapeGrid->waterLevelOn, 1);
  EXPECT_EQ(modifier->landscapeGrid->size, 32);
}

TEST_F(Landscape2dFixture, AMapValidForeverSamplesInTheFirstFrameOnly) {
  frame(0);
  const LandscapeNode* root = modifier->landscapeGrid->root;
  ASSERT_NE(root, nullptr);
  // One evaluation per cell of the size 32 grid, 1024 in all, and not 33 * 33.
  EXPECT_EQ(map->evaluations, 32 * 32);
  EXPECT_TRUE(modifier->gridInterval.Empty()) << "valid only from the frame's end";
  mesh->frameEnd();
  EXPECT_EQ(modifier->gridInterval, FOREVER);
  frame(160);
  EXPECT_EQ(map->evaluations, 32 * 32);
  // The same root pointer shows that the height tree was kept, which the evaluation count alone
  // would not tell.
  EXPECT_EQ(modifier->landscapeGrid->root, root);
  finish();
}

TEST_F(Landscape2dFixture, AnAnimatedMapSamplesAgainOutsideItsValidity) {
  // Each sampling is valid for 160 ticks with both ends included: after frame 0 the interval is
  // [0, 159], so time 80 reuses the grid and time 160 is the first one outside it.
  map->validity = [](TimeValue t) { return Interval(t, t + 159); };
  frame(0);
  mesh->frameEnd();
  EXPECT_EQ(modifier->gridInterval, Interval(0, 159));
  frame(80);
  EXPECT_EQ(map->evaluations, 32 * 32);
  frame(160);
  EXPECT_EQ(map->evaluations, 2 * 32 * 32);
  finish();
}

TEST_F(Landscape2dFixture, RaysHitTheSurfaceAtTheMapsHeightWithTheHitAnswers) {
  // Set before frame, which does the sampling; a later change would not reach the grid.
  map->value = [](float u, float) { return u; };
  frame(0);
  build();
  for (const Vector& at : {Vector(0.3f, 0.2f, 0.0f), Vector(2.9f, 1.4f, 0.0f), Vector(1.1f, 3.7f, 0.0f)}) {
    KUtils::RaycastRecord rc;
    ASSERT_EQ(trace(at + Vector(0.0f, 0.0f, 10.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f, rc), 1);
    // Heights 0.25 + 2 u with u = x / 4, linear across the grid: exact on every cell.
    const float height = 0.25f + 2.0f * at.x / 4.0f;
    // At x = 2.9 the height is 0.25 + 2 * 2.9 / 4 = 1.7, so a ray starting at z = 10 travels 8.3.
    EXPECT_NEAR(rc.hit.distance, 10.0 - height, 1e-4);
    KUtils::IntersectionData out{};
    rc.hit.primitive->getSurfaceInfo(&rc, &out);
    EXPECT_NEAR(out.point.x, at.x, 1e-5f);
    EXPECT_NEAR(out.point.z, height, 1e-4f);
    // Squares count along x first, with two faces each, split along the diagonal fx = fy. The
    // point (2.9, 1.4) is in square 2 + 4 * 1 = 6 with fx 0.9 above fy 0.4, hence face 12; (1.1,
    // 3.7) is in square 13 on the other side, hence face 27.
    const int square = static_cast<int>(at.x) + 4 * static_cast<int>(at.y);
    const float fx = at.x - std::floor(at.x), fy = at.y - std::floor(at.y);
    EXPECT_EQ(out.faceIndex, 2 * square + (fx >= fy ? 0 : 1));
    // The face's corner and edges, and the weights of the point below the hit.
    const Vector below = out.p0 + out.e1 * out.bary.y + out.e2 * out.bary.z;
    EXPECT_NEAR(below.x, at.x, 1e-4f);
    EXPECT_NEAR(below.y, at.y, 1e-4f);
    EXPECT_NEAR(below.z, 0.0f, 1e-6f);
    // The slope 0.5 along x leans the normal back against it.
    EXPECT_NEAR(out.normal.x / out.normal.z, -0.5f, 1e-2f);
    // Comparing x to z makes the check independent of the normal's length. The geometric normal is
    // held to a tighter tolerance than the shading normal.
    EXPECT_NEAR(out.geomNormal.x / out.geomNormal.z, -0.5f, 1e-3f);
  }
  finish();
}

TEST_F(Landscape2dFixture, AMirroredPlacementTurnsBothNormalsBack) {
  KUtils::Transform mirror(1);
  // Negating x puts the grid over [-4, 0], which is why the ray starts at x = -1.3. The mirror
  // also reverses the winding of the faces, so normals taken straight from it would point down;
  // both are expected to point up.
  mirror.m.m[0] = Vector(-1.0f, 0.0f, 0.0f);
  frame(0, mirror);
  build();
  KUtils::RaycastRecord rc;
  ASSERT_EQ(trace(Vector(-1.3f, 2.2f, 10.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f, rc), 1);
  EXPECT_NEAR(rc.hit.distance, 10.0 - 1.25, 1e-4);
  KUtils::IntersectionData out{};
  rc.hit.primitive->getSurfaceInfo(&rc, &out);
  EXPECT_NEAR(out.normal.z, 1.0f, 1e-4f);
  EXPECT_NEAR(out.geomNormal.z, 1.0f, 1e-4f);
  finish();
}

TEST_F(Landscape2dFixture, AmountZeroRendersFlatAtTheShift) {
  block().SetValue(dm_amount, 0, 0.0f);
  frame(0);
  // With amount 0 the bounds collapse to a single height, leaving a displaced volume of no
  // thickness that the ray must still hit.
  EXPECT_EQ(mesh->displacement.low, 0.25f);
  EXPECT_EQ(mesh->displacement.high, 0.25f);
  build();
  KUtils::RaycastRecord rc;
  ASSERT_EQ(trace(Vector(1.7f, 2.6f, 5.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f, rc), 1);
  EXPECT_NEAR(rc.hit.distance, 5.0 - 0.25, 1e-4);
  finish();
}

TEST_F(Landscape2dFixture, ResolutionOneSamplesAsTwoWithAWarning) {
  block().SetValue(dm_resolution, 0, 1);
  frame(0);
  // Two samples a side leave a single cell, so the size is 1 and not 0.
  EXPECT_EQ(modifier->landscapeGrid->size, 1);
  bool warned = false;
  // The warning is recognised by the quoted instance name only, so its wording can change without
  // breaking the test.
  for (const auto& line : progress.lines) warned |= line.text.find("\"terrain\"") != std::string::npos;
  EXPECT_TRUE(warned);
  build();
  KUtils::RaycastRecord rc;
  ASSERT_EQ(trace(Vector(1.7f, 2.6f, 5.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f, rc), 1);
  EXPECT_NEAR(rc.hit.distance, 5.0 - 1.25, 1e-4);
  finish();
}

TEST_F(Landscape2dFixture, NoTextureVerticesGiveNoTriangles) {
  // The point (1, 1) lies well inside this triangle, so a miss can only come from the absent
  // texture vertices and not from the aim of the ray.
  hostMesh = geometrytest::makeMesh({0, 0, 0, 4, 0, 0, 0, 4, 0}, {0, 1, 2});
  meshInfo.update(hostMesh);
  frame(0);
  build();
  KUtils::RaycastRecord rc;
  EXPECT_EQ(trace(Vector(1.0f, 1.0f, 5.0f), Vector(0.0f, 0.0f, -1.0f), 0.0f, rc), 0);
  finish();
}

// The fixed kind drops faces whose normal's squared length is at most 1e-12, the moving kind those
// whose length is: a face of twice the area 1e-7 renders in the moving kind only.
TEST_F(Landscape2dFixture, TheKindsTestDegenerateFacesDifferently) {
  // The second face has edges of about 0.001 and 0.0001, so its normal is about 1e-7 long. Squared
  // that is 1e-14, below the limit of 1e-12, while the length itself is far above it.
  hostMesh = geometrytest::makeMesh({0, 0, 0, 2, 0, 0, 0, 2, 0, 3, 3, 0, 3.001f, 3, 0, 3, 3.0001f, 0}, {0, 1, 2, 3, 4, 5});
  // One texture vertex per mesh vertex, with the texture faces repeating the mesh faces; without
  // them neither face would render, whatever its area.
  hostMesh.setNumMapVerts(1, hostMesh.numVerts);
  for (int i = 0; i < hostMesh.numVerts; i++)
    hostMesh.mapVerts(1)[i] = UVVert(hostMesh.verts[i].x / 4.0f, hostMesh.verts[i].y / 4.0f, 0.0f);
  for (int f = 0; f < hostMesh.numFaces; f++)
    hostMesh.mapFaces(1)[f].setTVerts(static_cast<int>(hostMesh.faces[f].v[0]), static_cast<int>(hostMesh.faces[f].v[1]),
                                      static_cast<int>(hostMesh.faces[f].v[2]));
  meshInfo.update(hostMesh);
  // The tiny ray passes a fifth of the way along both edges of the small face, inside it since 0.2
  // + 0.2 is below 1.
  const Vector tiny(3.0002f, 3.00002f, 10.0f), large(0.5f, 0.5f, 10.0f), down(0.0f, 0.0f, -1.0f);
  frame(0);
  build();
  KUtils::RaycastRecord rc;
  EXPECT_EQ(trace(large, down, 0.0f, rc), 1);
  EXPECT_EQ(trace(tiny, down, 0.0f, rc), 0);
  finish();
  // Destroyed here and not with the fixture, so that the hits below are asked of the moving pair.
  mesh.reset();

  // Both are declared before either init because first is given the address of last, its
  // successor, and last is given first, the head of the chain. The map is sampled and compiled
  // through first only, whereas compileGeometry runs on each, in time order.
  Moving2dDisplacedMesh first(modifier), last(modifier);
  const KUtils::Transform identity(1);
  first.init(&instance, nullptr, 0, 0.0f, 0, identity, &meshInfo, &last, &first, core(), identity);
  last.init(&instance, nullptr, 1, 1.0f, 160, identity, &meshInfo, nullptr, &first, core(), identity);
  first.sampleDisplacementMap(0, core());
  first.compileDisplacementMap(0, core());
  first.compileGeometry(core());
  last.compileGeometry(core());
  build();
  EXPECT_EQ(trace(large, down, 0.5f, rc), 1);
  ASSERT_EQ(trace(tiny, down, 0.5f, rc), 1);
  EXPECT_NEAR(rc.hit.distance, 10.0 - 1.25, 1e-3);
  finish();
}

TEST_F(Landscape2dFixture, TheMovingKindRidesAlongAndAnswersTheDisplacedPoint) {
  Moving2dDisplacedMesh first(modifier), last(modifier);
  const KUtils::Transform identity(1);
  KUtils::Transform raised(1);
  raised.offs = Vector(0.0f, 0.0f, 1.0f);
  first.init(&instance, nullptr, 0, 0.0f, 0, identity, &meshInfo, &last, &first, core(), identity);
  last.init(&instance, nullptr, 1, 1.0f, 160, raised, &meshInfo, nullptr, &first, core(), identity);
  first.sampleDisplacementMap(0, core());
  first.compileDisplacementMap(0, core());
  first.compileGeometry(core());
  last.compileGeometry(core());
  build();
  for (float time : {0.0f, 0.5f, 1.0f}) {
    KUtils::RaycastRecord rc;
    ASSERT_EQ(trace(Vector(2.3f, 0.6f, 10.0f), Vector(0.0f, 0.0f, -1.0f), time, rc), 1) << time;
    // The raise of 1 is spread linearly over the interval, so the distances are 8.75, 8.25 and
    // 7.75.
    EXPECT_NEAR(rc.hit.distance, 10.0 - 1.25 - time, 1e-4) << time;
    KUtils::IntersectionData out{};
    rc.hit.primitive->getSurfaceInfo(&rc, &out);
    // p0 belongs to the undisplaced face, which starts at z = 0 and so sits at exactly the raise,
    // while point includes the displacement of 1.25 on top.
    EXPECT_NEAR(out.p0.z, time, 1e-5f);
    EXPECT_NEAR(out.point.z, 1.25f + time, 1e-4f);
  }
  // The surface point of this sample: the face's point raised by the map's height there.
  KUtils::KeloContext context;
  context.hit.faceIndex = 3;
  context.hit.bary = Vector(0.2f, 0.3f, 0.5f);
  const Vector point = first.normals.getPoint(context, KUtils::SurfaceNormalsInterface::worldSpace);
  // The first sample has the identity placement, so no raise enters here, and the constant map
  // makes the result independent of the face and weights chosen.
  EXPECT_NEAR(point.z, 1.25f, 1e-5f);
  finish();
}

}  // namespace
