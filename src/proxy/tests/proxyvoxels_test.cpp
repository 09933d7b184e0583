// Proxy voxel sets in the ray server: voxels placed by their table boxes and loaded only when a
// ray reaches them, hits and their normals in the world for still and mirrored nodes, and moving
// sets whose steps meet only the rays of their time. Files are squares facing +z, so every
// expected distance and normal follows from the placement alone.
#include "proxy/movingproxyvoxels.h"
#include "proxy/staticproxyvoxels.h"

#include "proxy/meshvoxelstore.h"
#include "proxy/proxyvoxelgeometry.h"
#include "proxysquares.h"
#include "proxytestvoxels.h"
#include "raycast/rayserver.h"
#include "raycast/tests/testrays.h"
#include "sobrane/defaultdynamicgeometrymanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using KUtils::Box;
using KUtils::Matrix;
using KUtils::RaycastRecord;
using KUtils::Transform;
using KUtils::Vector;

namespace {

// The store as the sets meet it, counting the uses it has handed out and not had back.
class HeldVoxels final : public MeshVoxelSource {
 public:
  // Keeps a reference only, so the store must outlive this wrapper.
  explicit HeldVoxels(MeshVoxelStore& store) : store(store) {}
  int getNumVoxels() override { return store.getNumVoxels(); }
  Box getVoxelBBox(Box& box, int index) override { return store.getVoxelBBox(box, index); }
  int getVoxelFlags(int index) override { return store.getVoxelFlags(index); }
  MeshVoxel* getVoxel(int index, int64_t* bytesLoaded) override {
    // Counted before the store is asked, so a request that fails counts as well. A balance of 0
    // means that each getVoxel was met by a releaseVoxel.
    ++held;
    return store.getVoxel(index, bytesLoaded);
  }
  void releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) override {
    --held;
    store.releaseVoxel(voxel, bytesFreed);
  }

  MeshVoxelStore& store;
  int held = 0;
};

// A diagonal matrix with an offset: p becomes p * scale + offset on each axis. A negative scale on
// one axis mirrors.
Transform placement(const Vector& scale, const Vector& offset) {
  return Transform(Matrix(Vector(scale.x, 0, 0), Vector(0, scale.y, 0), Vector(0, 0, scale.z)), offset);
}

struct Hit {
  bool found = false;
  double distance = 0.0;
  Vector gnormal{0, 0, 0}, normal{0, 0, 0};
  Vector objectPoint{0, 0, 0};
};

// A ray server over one proxy set read from a file of squares.
struct ProxyScene {
  // Each scene writes to the same temporary path, so tests make their scenes one after another.
  // The preview voxel is there by default so that the sets have something to leave out.
  explicit ProxyScene(const std::vector<ProxySquare>& squares, bool preview = true) {
    EXPECT_EQ(store.open(writeSquaresFile(proxyTempPath("squares.klmesh"), squares, preview).c_str()), 1);
  }
  // Runs before any member is destroyed, so voxels go back through held while the sets and the
  // store still exist.
  ~ProxyScene() { manager.releaseAll(0); }

  // The set is initialised before the server gets it, and the server is built last; rays can be
  // shot only after that.
  void addStatic(const Transform& node) {
    still.init(&held, node, nullptr, nullptr);
    server.addStaticGenerator(&still, nullptr, server.newId());
    server.build(1, &manager, nullptr, nullptr);
  }
  // Samples are spread evenly over the frame: three of them stand for times 0, 0.5 and 1.
  void addMoving(const std::vector<Transform>& samples) {
    moving.init(&held, static_cast<int>(samples.size()), samples.data(), nullptr, nullptr);
    server.addMovingGenerator(&moving, nullptr, server.newId());
    server.build(1, &manager, nullptr, nullptr);
  }

  // The nearest hit straight down from (x, y, 10) at time, with its world normals from the voxel
  // primitive and its object-space point.
  Hit down(float x, float y, float time = 0.0f) {
    RaycastRecord rc = makeQuery(Vector(x, y, 10), Vector(0, 0, -1));
    rc.time = time;
    ClosestHit receiver;
    Hit hit;
    // Both the server's answer and the receiver's count must report a hit; otherwise the default
    // Hit, with found false, is returned.
    if (!server.intersect(rc, 0, &receiver, 0.0) || !receiver.hits) return hit;
    rc.hit = receiver.hit;
    // The cast holds because a scene puts nothing but proxy voxels in its server.
    auto* voxel = static_cast<ProxyVoxelPrimitive*>(rc.hit.primitive->owner);
    hit.found = true;
    hit.distance = rc.hit.distance;
    voxel->getGNormal(&hit.gnormal, &rc);
    voxel->getNormal(&hit.normal, &rc);
    // Weighs the face's corners by the hit's barycentric coordinates, which gives the point before
    // the node's placement.
    hit.objectPoint = voxel->getPoint(rc.hit.faceIndex, Vector(rc.hit.bary[0], rc.hit.bary[1], rc.hit.bary[2]));
    return hit;
  }

  // The order matters: held refers to store, and destruction runs from the bottom up, so the sets
  // and the server go before the source they use.
  MeshVoxelStore store;
  HeldVoxels held{store};
  KUtils::DefaultDynamicGeometryManager manager{1, INT64_MAX};
  RayServer server;
  StaticProxyVoxels still;
  MovingProxyVoxels moving;
};

// Scales the vector to length 1 before comparing, as the primitives' normals need not be unit
// vectors. The expected one must be. A zero vector fails here instead of dividing by zero.
void expectDirection(const Vector& actual, const Vector& expected) {
  const float length = actual.length();
  ASSERT_GT(length, 0.0f);
  EXPECT_NEAR(actual.x / length, expected.x, 1e-5f);
  EXPECT_NEAR(actual.y / length, expected.y, 1e-5f);
  EXPECT_NEAR(actual.z / length, expected.z, 1e-5f);
}

TEST(StaticProxyVoxels, RaysLoadOnlyTheVoxelsTheyReach) {
  ProxyScene scene({{.x = 0, .y = 0}, {.x = 10, .y = 0}});
  // Scaled by 2 and raised by 1: the squares cover [5, 7] and [25, 27] in x at z = 1.
  scene.addStatic(placement(Vector(2, 2, 2), Vector(5, 0, 1)));
  // The file's squares span 0 to 11 in x, and 0 * 2 + 5 = 5 while 11 * 2 + 5 = 27.
  EXPECT_EQ(scene.still.worldBox.pmin.x, 5.0f);
  EXPECT_EQ(scene.still.worldBox.pmax.x, 27.0f);
  EXPECT_EQ(scene.held.held, 0) << "placing the set reads no voxel";

  // The ray falls from z = 10 to z = 1, a distance of 9. Undoing the placement gives the object
  // point: (6 - 5) / 2 = 0.5 and 1.5 / 2 = 0.75.
  const Hit first = scene.down(6.0f, 1.5f);
  ASSERT_TRUE(first.found);
  EXPECT_NEAR(first.distance, 9.0, 1e-5);
  expectDirection(first.gnormal, Vector(0, 0, 1));
  EXPECT_NEAR(first.objectPoint.x, 0.5f, 1e-5f);
  EXPECT_NEAR(first.objectPoint.y, 0.75f, 1e-5f);
  EXPECT_EQ(scene.still.loader.loads(), 1);
  EXPECT_EQ(scene.held.held, 1);

  // x = 15 falls in the gap between 7 and 25, and y = 2.5 lies beyond the scaled edge at 2. The
  // first is inside the set's box but outside both voxel boxes.
  EXPECT_FALSE(scene.down(15.0f, 1.0f).found);
  EXPECT_FALSE(scene.down(6.0f, 2.5f).found);
  EXPECT_EQ(scene.still.loader.loads(), 1) << "rays between the voxels load nothing";

  EXPECT_TRUE(scene.down(26.0f, 1.0f).found);
  EXPECT_EQ(scene.still.loader.loads(), 2);
  scene.manager.releaseAll(0);
  EXPECT_EQ(scene.held.held, 0) << "the frame's end gives every voxel back";
}

TEST(StaticProxyVoxels, NormalsKeepTheirSideUnderMirroring) {
  struct Case {
    const char* what;
    float nodeScaleX;
    bool mirroredExport;
    float expectedZ;
  };
  // Mirroring the node in x reverses the triangles' winding in the world, yet the normal must stay
  // at +z. An export that mirrored turns it to -z, though the vertices are the same.
  for (const Case& c : {Case{"plain", 1.0f, false, 1.0f}, Case{"mirrored node", -1.0f, false, 1.0f},
                        Case{"mirrored export", 1.0f, true, -1.0f}}) {
    SCOPED_TRACE(c.what);
    ProxyScene scene({ProxySquare{.mirroredExport = c.mirroredExport}});
    scene.addStatic(placement(Vector(c.nodeScaleX, 1, 1), Vector(0, 0, 0)));
    // The mirrored square covers x from -1 to 0, so the ray moves to -0.5 with it.
    const Hit hit = scene.down(0.5f * c.nodeScaleX, 0.5f);
    ASSERT_TRUE(hit.found);
    expectDirection(hit.gnormal, Vector(0, 0, c.expectedZ));
    expectDirection(hit.normal, Vector(0, 0, c.expectedZ));
  }
}

TEST(StaticProxyVoxels, SmoothNormalsComeFromTheNormalChannels) {
  ProxyScene scene({ProxySquare{.smoothNormal = {0.6f, 0.0f, 0.8f}}});
  // Mirrored in x: the world normal mirrors with the surface.
  scene.addStatic(placement(Vector(-1, 1, 1), Vector(0, 0, 0)));
  const Hit hit = scene.down(-0.5f, 0.5f);
  ASSERT_TRUE(hit.found);
  // (0.6, 0, 0.8) already has length 1; the mirroring changes the sign of x alone. The geometric
  // normal comes from the triangle and remains +z.
  expectDirection(hit.normal, Vector(-0.6f, 0.0f, 0.8f));
  expectDirection(hit.gnormal, Vector(0, 0, 1));
}

TEST(StaticProxyVoxels, SourceWithoutMeshVoxelsMakesNoPrimitives) {
  TestVoxelSource source;
  // The only voxel is a preview, which is not for rendering, so the set has nothing to place.
  source.add(4, 1, meshVoxelPreview);
  StaticProxyVoxels set;
  set.init(&source, Transform(1), nullptr, nullptr);
  EXPECT_TRUE(set.worldBox.isEmpty());

  KUtils::DefaultDynamicGeometryManager manager(1, INT64_MAX);
  RayServer server;
  server.addStaticGenerator(&set, nullptr, server.newId());
  server.build(1, &manager, nullptr, nullptr);
  RaycastRecord rc = makeQuery(Vector(0, 0, 10), Vector(0, 0, -1));
  ClosestHit receiver;
  server.intersect(rc, 0, &receiver, 0.0);
  EXPECT_EQ(receiver.hits, 0);
  // These two counts say more than the missed ray: no primitive was made, and the source was never
  // asked for a voxel.
  EXPECT_EQ(set.made, 0);
  EXPECT_EQ(source.taken, 0);
  manager.releaseAll(0);
}

TEST(StaticProxyVoxels, EmptyTableBoxPlacesAnEmptyBox) {
  // An empty box has no real corners to transform, so it has to come out empty and not as a box
  // somewhere in space.
  EXPECT_TRUE(placedVoxelBox(Box(), placement(Vector(2, 2, 2), Vector(1, 1, 1))).isEmpty());
  // The corners change places: x = 0 goes to 1 and x = 1 goes to -1, so least and greatest must be
  // sorted again.
  const Box placed = placedVoxelBox(Box(Vector(0, 0, 0), Vector(1, 1, 1)), placement(Vector(-2, 1, 1), Vector(1, 0, 0)));
  EXPECT_EQ(placed.pmin.x, -1.0f);
  EXPECT_EQ(placed.pmax.x, 1.0f);
}

TEST(MovingProxyVoxels, StepsMeetOnlyTheRaysOfTheirTime) {
  ProxyScene scene({ProxySquare{}});
  // Three samples at times 0, 0.5 and 1, moving the square by 2 in x over the frame.
  scene.addMoving({placement(Vector(1, 1, 1), Vector(0, 0, 0)), placement(Vector(1, 1, 1), Vector(1, 0, 0)),
                   placement(Vector(1, 1, 1), Vector(2, 0, 0))});
  EXPECT_EQ(scene.moving.box.t0, 0.0f);
  EXPECT_EQ(scene.moving.box.t1, 1.0f);

  struct Case {
    float time, x;
    bool hit;
  };
  // The unit square starts at x = 2 * time. At 0.25 it covers 0.5 to 1.5 and holds 1.2; at 0.75 it
  // covers 1.5 to 2.5 and holds 2.2. The two misses are at places the square covers at another
  // time, so a set that ignored time would report hits there.
  for (const Case& c : {Case{0.0f, 0.5f, true}, Case{0.25f, 1.2f, true}, Case{0.5f, 1.9f, true},
                        Case{0.75f, 2.2f, true}, Case{1.0f, 0.5f, false}, Case{0.0f, 2.5f, false},
                        Case{1.0f, 2.9f, true}}) {
    const Hit hit = scene.down(c.x, 0.5f, c.time);
    EXPECT_EQ(hit.found, c.hit) << "time " << c.time << ", x " << c.x;
    if (hit.found) {
      EXPECT_NEAR(hit.distance, 10.0, 1e-5);
      expectDirection(hit.gnormal, Vector(0, 0, 1));
      // Taking off the offset at the ray's own time gives the object point, which shows that the
      // placement is interpolated between samples.
      EXPECT_NEAR(hit.objectPoint.x, c.x - 2.0f * c.time, 1e-4f);
    }
  }
  // Three samples make two steps, and the preview voxel adds none.
  EXPECT_EQ(scene.moving.made, 2) << "one primitive per mesh voxel and step";
  EXPECT_EQ(scene.moving.loader.loads(), 1) << "the steps of one voxel share its load";
  scene.manager.releaseAll(0);
  EXPECT_EQ(scene.held.held, 0);
}

TEST(MovingProxyVoxels, MirroredFirstSampleKeepsNormalsOutward) {
  ProxyScene scene({ProxySquare{}});
  // Two equal samples make one step without movement, which leaves the mirroring as the only thing
  // under test.
  scene.addMoving({placement(Vector(-1, 1, 1), Vector(0, 0, 0)), placement(Vector(-1, 1, 1), Vector(0, 0, 0))});
  const Hit hit = scene.down(-0.5f, 0.5f, 0.5f);
  ASSERT_TRUE(hit.found);
  expectDirection(hit.gnormal, Vector(0, 0, 1));
}

// A step needs a sample at either end, so a single one yields no primitives and the ray passes
// through.
TEST(MovingProxyVoxels, OneSampleMakesNoSteps) {
  ProxyScene scene({ProxySquare{}});
  scene.addMoving({Transform(1)});
  EXPECT_FALSE(scene.down(0.5f, 0.5f).found);
  EXPECT_EQ(scene.moving.made, 0);
}

}  // namespace
