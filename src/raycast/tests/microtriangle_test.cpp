#include "raycast/microtriangle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "raycast/movingndtree.h"
#include "raycast/staticndtree.h"
#include "raycast/statictriangle.h"
#include "sobrane/tests/mathtest.h"
#include "testgenerators.h"

using KUtils::Box;
using KUtils::GeometryGenerator;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

const Vector kUnitCorners[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};

// Straight down from height 1 at (x, y), segment [0, 10], no hit yet, skipping id 99.
RaycastRecord downAt(float x, float y, float time = 0.0f) {
  RaycastRecord rc{};
  rc.setRay(Vector(x, y, 1.0f), Vector(0, 0, -1.0f));
  rc.time = time;
  rc.tMin = rc.segmentStart = 0.0;
  rc.tMax = rc.segmentEnd = 10.0;
  rc.hit.distance = KUtils::kNoHitDistance;
  rc.skipId = 99;
  return rc;
}

}  // namespace

TEST(MicroTriangle, IntersectAcceptsEdgesAndRejectsSkipParallelAndSegmentEnds) {
  struct Case {
    const char* name;
    float x, y;
    int skipId;
    double start, end, hitDistance;
    int hits;
  };
  const Case cases[] = {
      {"inside", 0.25f, 0.25f, 99, 0.0, 10.0, 1e18, 1},
      {"edge u = 0", 0.0f, 0.5f, 99, 0.0, 10.0, 1e18, 1},
      {"edge v = 0", 0.5f, 0.0f, 99, 0.0, 10.0, 1e18, 1},
      {"edge u + v = 1", 0.5f, 0.5f, 99, 0.0, 10.0, 1e18, 1},
      {"corner", 1.0f, 0.0f, 99, 0.0, 10.0, 1e18, 1},
      {"outside", 0.6f, 0.6f, 99, 0.0, 10.0, 1e18, 0},
      {"skipped through the middle", 0.25f, 0.25f, 7, 0.0, 10.0, 1e18, 0},
      {"at the segment start", 0.25f, 0.25f, 99, 1.0, 10.0, 1e18, 0},
      {"at the segment end", 0.25f, 0.25f, 99, 0.0, 1.0, 1e18, 0},
      {"not before the current hit", 0.25f, 0.25f, 99, 0.0, 10.0, 1.0, 0},
      {"before the current hit", 0.25f, 0.25f, 99, 0.0, 10.0, 1.0000001, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MicroTriangle triangle(nullptr, 7, kUnitCorners);
    RaycastRecord rc = downAt(c.x, c.y);
    rc.skipId = c.skipId;
    rc.segmentStart = c.start;
    rc.segmentEnd = c.end;
    rc.hit.distance = c.hitDistance;
    ASSERT_EQ(triangle.intersect(&rc), c.hits);
    if (!c.hits) {
      EXPECT_EQ(rc.hit.distance, c.hitDistance);
      continue;
    }
    EXPECT_DOUBLE_EQ(rc.hit.distance, 1.0);
    EXPECT_FLOAT_EQ(rc.hit.bary[1], c.x);
    EXPECT_FLOAT_EQ(rc.hit.bary[2], c.y);
    EXPECT_FLOAT_EQ(rc.hit.bary[0], 1.0f - c.x - c.y);
    EXPECT_EQ(rc.hit.primitive, &triangle);
    EXPECT_EQ(rc.hit.id, 7);
  }

  // A ray in the triangle's plane: den = 0.
  MicroTriangle triangle(nullptr, 7, kUnitCorners);
  RaycastRecord parallel = downAt(0.0f, 0.0f);
  parallel.setRay(Vector(-1.0f, 0.2f, 0.0f), Vector(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(triangle.intersect(&parallel), 0);
}

// The cheap box test in front of the exact one never changes an answer: rays aimed at corners,
// edges and just beside them, grazing or along an axis, at small triangles near and far from the
// origin, hit exactly when the exact test says so, at its distance.
TEST(MicroTriangle, IntersectAnswersAsTheExactTestForRaysAtEdgesGrazingAndAlongAxes) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int hits = 0, tests = 0;
  for (float offset : {0.0f, 3.0f, -1e4f}) {
    for (float size : {1.0f, 1e-3f}) {
      const Vector base(offset, 0.5f * offset, -offset);
      const Vector corners[3] = {base, base + Vector(size, 0.2f * size, 0.0f),
                                 base + Vector(0.1f * size, size, 0.3f * size)};
      MicroTriangle triangle(nullptr, 7, corners);
      for (int k = 0; k < 3000; k++) {
        // A point on an edge or at a corner, sometimes nudged off it by a few float steps.
        const int edge = k % 3;
        const float f = k % 5 == 0 ? 0.0f : unit(random);
        Vector target = corners[edge] + (corners[(edge + 1) % 3] - corners[edge]) * f;
        if (k % 2) target = target + Vector(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f) * (1e-6f * size);
        Vector direction;
        switch (k % 4) {
          case 0: direction = Vector(unit(random) - 0.5f, unit(random) - 0.5f, -1.0f); break;
          case 1: direction = Vector(1.0f, 0.2f * unit(random), 0.06f + 1e-4f * unit(random)); break;  // grazing
          case 2: direction = Vector(0.0f, 0.0f, -1.0f); break;
          default: direction = Vector(0.0f, 1.0f, 0.0f); break;
        }
        direction = KUtils::normalize(direction);
        const Vector origin = target - direction * (2.0f * size + 0.5f * std::abs(offset) * unit(random));
        RaycastRecord rc = downAt(0.0f, 0.0f);
        rc.setRay(origin, direction);
        rc.segmentEnd = rc.tMax = 1e30;
        const TriangleRay ray{{origin.x, origin.y, origin.z}, {rc.direction.x, rc.direction.y, rc.direction.z}};
        double t, u, v;
        const bool exact = StaticTriangle::hit(corners, ray, rc.segmentStart, rc.segmentEnd, t, u, v);
        ASSERT_EQ(triangle.intersect(&rc), exact ? 1 : 0) << "offset " << offset << " size " << size << " ray " << k;
        if (exact) {
          EXPECT_EQ(rc.hit.distance, t);
        }
        hits += exact;
        tests++;
      }
    }
  }
  // Both answers are well represented.
  EXPECT_GT(hits, tests / 5);
  EXPECT_LT(hits, tests * 4 / 5);
}

TEST(MovingMicroTriangle, IsHitOnlyWithinItsIntervalEndsIncludedAtItsPositionThen) {
  // Rises from z = 0 at time 0 by 1 per unit time, existing over [0.25, 0.75].
  const Vector velocities[3] = {Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0, 1)};
  MovingMicroTriangle triangle(nullptr, 5, 0.25f, 0.75f, kUnitCorners, velocities);
  const struct {
    float time;
    int hits;
  } cases[] = {{0.2499f, 0}, {0.25f, 1}, {0.5f, 1}, {0.75f, 1}, {0.7501f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    RaycastRecord rc = downAt(0.2f, 0.2f, c.time);
    ASSERT_EQ(triangle.intersect(&rc), c.hits);
    if (c.hits) {
      EXPECT_NEAR(rc.hit.distance, 1.0 - c.time, 1e-6);
    }
  }
  RaycastRecord skipped = downAt(0.2f, 0.2f, 0.5f);
  skipped.skipId = 5;
  EXPECT_EQ(triangle.intersect(&skipped), 0);
}

TEST(MicroTriangle, GeometricNormalIsTheUnnormalisedCrossProductAtTheRaysTime) {
  const Vector corners[3] = {Vector(1, 1, 1), Vector(3, 1, 1), Vector(1, 1, 4)};
  MicroTriangle still(nullptr, 1, corners);
  RaycastRecord rc = downAt(0, 0, 0.5f);
  Vector n;
  still.getGNormal(&n, &rc);
  expectNear(n, Vector(0, -6, 0), 0.0f);  // (2, 0, 0) x (0, 0, 3)

  // Corner 1 moves by (2, 0, 0) per unit time: at 0.5 the first edge is (3, 0, 0).
  const Vector velocities[3] = {Vector(0, 0, 0), Vector(2, 0, 0), Vector(0, 0, 0)};
  MovingMicroTriangle moving(nullptr, 1, 0.0f, 1.0f, corners, velocities);
  moving.getGNormal(&n, &rc);
  expectNear(n, Vector(0, -9, 0), 0.0f);
}

TEST(MicroTriangle, SplitBoxSortsCornersAndCrossingsAndEndsBothPartsAtThePlane) {
  const Vector corners[3] = {Vector(0, 0, 0), Vector(2, 0, 1), Vector(0, 2, 2)};
  MicroTriangle triangle(nullptr, 1, corners);
  Box box;
  triangle.getBBox(box);
  expectNear(box.pmin, Vector(0, 0, 0), 0.0f);
  expectNear(box.pmax, Vector(2, 2, 2), 0.0f);

  // Wholly below: above is empty but for its minimum on the axis.
  Box below, above;
  triangle.splitBox(0, 3.0f, below, above);
  expectNear(below.pmin, Vector(0, 0, 0), 0.0f);
  expectNear(below.pmax, Vector(3, 2, 2), 0.0f);
  EXPECT_EQ(above.pmin[0], 3.0f);
  EXPECT_EQ(above.pmax[0], -1e20f);
  EXPECT_TRUE(above.isEmpty());

  // A corner on the plane (x = 0 for two corners) makes both parts non-empty.
  triangle.splitBox(0, 0.0f, below, above);
  EXPECT_FALSE(below.isEmpty());
  EXPECT_FALSE(above.isEmpty());
  expectNear(below.pmax, Vector(0, 2, 2), 0.0f);

  // z = 1.5 crosses edges (1, 2) and (2, 0): at (1, 1, 1.5) and (0, 1.5, 1.5).
  triangle.splitBox(2, 1.5f, below, above);
  expectNear(below.pmin, Vector(0, 0, 0), 0.0f);
  expectNear(below.pmax, Vector(2, 1.5f, 1.5f), 0.0f);
  expectNear(above.pmin, Vector(0, 1, 1.5f), 0.0f);
  expectNear(above.pmax, Vector(1, 2, 2), 0.0f);
}

TEST(MovingMicroTriangle, SplitBoxCutsTheBasesOrWithCodeFourTheVelocities) {
  const Vector bases[3] = {Vector(0, 0, 0), Vector(2, 0, 0), Vector(0, 2, 0)};
  const Vector velocities[3] = {Vector(-1, 0, 0), Vector(1, 0, 0), Vector(3, 0, 0)};
  MovingMicroTriangle triangle(nullptr, 1, 0.25f, 0.75f, bases, velocities);
  MovingBox box;
  triangle.getBBox(box);
  EXPECT_EQ(box.t0, 0.25f);
  EXPECT_EQ(box.t1, 0.75f);
  expectNear(box.box[0].pmax, Vector(2, 2, 0), 0.0f);
  expectNear(box.box[1].pmin, Vector(-1, 0, 0), 0.0f);
  expectNear(box.box[1].pmax, Vector(3, 0, 0), 0.0f);

  // Bases at x = 1: corner 0 and 2 below, 1 above; edges (0, 1) and (1, 2) cross halfway.
  MovingBox below, above;
  triangle.splitBox(0, 1.0f, below, above);
  EXPECT_EQ(below.t0, 0.25f);
  EXPECT_EQ(above.t1, 0.75f);
  EXPECT_EQ(below.box[0].pmax[0], 1.0f);
  expectNear(above.box[0].pmin, Vector(1, 0, 0), 0.0f);
  EXPECT_EQ(above.box[1].pmin[0], 0.0f);  // edge (0, 1) crosses with velocity 0
  EXPECT_EQ(above.box[1].pmax[0], 2.0f);  // edge (1, 2) crosses with velocity 2

  // Velocities at x = 2 (code 4): corner 2 alone above; crossings on edges (1, 2) and (2, 0).
  triangle.splitBox(4, 2.0f, below, above);
  EXPECT_EQ(below.box[1].pmax[0], 2.0f);
  EXPECT_EQ(above.box[1].pmin[0], 2.0f);
  EXPECT_EQ(above.box[1].pmax[0], 3.0f);
  expectNear(above.box[0].pmin, Vector(0, 1, 0), 0.0f);  // base of the crossing on edge (1, 2) is (1, 1, 0)
  expectNear(below.box[0].pmax, Vector(2, 1.5f, 0), 0.0f);  // the crossing on edge (2, 0) is at (0, 1.5, 0)
}

namespace {

// Generators of random micro-triangle sets over a 4 x 4 grid of cells, added whole to a tree.
template <class Tree>
struct MicroScene {
  MicroScene(bool moving, int64_t limit = INT64_MAX) : manager(limit) {
    tree.start(&manager, CountingManager::kThreads);
    for (int cell = 0; cell < 16; cell++) {
      const Vector low(static_cast<float>(cell % 4), static_cast<float>(cell / 4), 0.0f);
      sets.push_back(std::make_unique<MicroSetGenerator>(Box(low, low + Vector(1, 1, 1)), 60, 17u + cell, moving));
      tree.add(0, sets.back().get(), nullptr, 0);
    }
  }
  ~MicroScene() { manager.releaseAll(0); }

  static RaycastRecord ray(int k) {
    RaycastRecord rc = downAt(0.0f, 0.0f, std::fmod(0.618034f * static_cast<float>(k), 1.0f));
    const Vector origin(std::fmod(0.7548777f * static_cast<float>(k), 4.0f), std::fmod(0.5698403f * static_cast<float>(k), 4.0f), 3.0f);
    rc.setRay(origin, Vector(0.2f * std::sin(static_cast<float>(k)), 0.2f * std::cos(static_cast<float>(k)), -1.0f));
    rc.skipId = -1;
    return rc;
  }

  CountingManager manager;
  Tree tree;
  std::vector<std::unique_ptr<MicroSetGenerator>> sets;
};

template <class Tree>
void expectTreeHitsMatchEveryRecordsTest(bool moving) {
  MicroScene<Tree> scene(moving);
  int hits = 0;
  for (int k = 0; k < 400; k++) {
    RaycastRecord rc = scene.ray(k);
    const int hit = scene.tree.search(&rc, 0, rc.tMax);
    if (rc.heldPrimitive) scene.manager.release(0, rc.heldPrimitive, 0);
    RaycastRecord reference = scene.ray(k);
    for (const auto& set : scene.sets) set->reference(&reference);
    SCOPED_TRACE(k);
    ASSERT_EQ(hit != 0, reference.hit.distance < KUtils::kNoHitDistance);
    if (!hit) continue;
    hits++;
    EXPECT_EQ(rc.hit.id, reference.hit.id);
    EXPECT_NEAR(rc.hit.distance, reference.hit.distance, 1e-6 * reference.hit.distance);
  }
  EXPECT_GT(hits, 200);
}

}  // namespace

TEST(MicroTriangleSets, RandomSetsGiveTheNearestHitOfEveryRecordsTestInTheStaticTree) {
  expectTreeHitsMatchEveryRecordsTest<StaticNDTree>(false);
}

TEST(MicroTriangleSets, RandomSetsGiveTheNearestHitOfEveryRecordsTestInTheMovingTree) {
  expectTreeHitsMatchEveryRecordsTest<MovingNDTree>(true);
}

TEST(MicroTriangleSets, EightThreadsCompilingAndCollapsingSetsGiveEveryRecordBack) {
  for (bool moving : {false, true}) {
    SCOPED_TRACE(moving);
    BlockPool& pool = moving ? MovingMicroTriangle::pool() : MicroTriangle::pool();
    {
      // Room for a few compiled sets at once, so that compiles and collapses interleave.
      MicroScene<MovingNDTree> movingScene(true, 20000);
      MicroScene<StaticNDTree> staticScene(false, 20000);
      std::vector<std::thread> threads;
      for (int t = 0; t < CountingManager::kThreads; t++)
        threads.emplace_back([&, t] {
          for (int k = t; k < 800; k += CountingManager::kThreads) {
            RaycastRecord rc = moving ? movingScene.ray(k) : staticScene.ray(k);
            auto& manager = moving ? movingScene.manager : staticScene.manager;
            const int hit = moving ? movingScene.tree.search(&rc, t, rc.tMax) : staticScene.tree.search(&rc, t, rc.tMax);
            if (rc.heldPrimitive) manager.release(t, rc.heldPrimitive, 0);
            (void)hit;
          }
        });
      for (std::thread& thread : threads) thread.join();
      int compiles = 0;
      for (const auto& set : (moving ? movingScene.sets : staticScene.sets)) compiles += set->compiles;
      EXPECT_GT(compiles, 16);  // some sets were collapsed and compiled again
      EXPECT_GT(pool.peakBlockCount(), 0);
    }
    EXPECT_EQ(pool.blockCount(), 0);
  }
}

// Displacement generators give ids that meet across owners, so a ray leaving one micro-triangle
// must still hit another owner's micro-triangle with the same id.
TEST(MicroTriangleSets, ASkipNamesOwnerAndIdInBothTrees) {
  SolidBox upper(Box(Vector(0, 0, 0.4f), Vector(1, 1, 0.6f)));
  SolidBox lower(Box(Vector(0, 0, -0.1f), Vector(1, 1, 0.1f)));
  const Vector high[3] = {Vector(0, 0, 0.5f), Vector(1, 0, 0.5f), Vector(0, 1, 0.5f)};
  const Vector still[3] = {Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0)};
  MicroTriangle upperStatic(nullptr, 0, high), lowerStatic(nullptr, 0, kUnitCorners);
  MovingMicroTriangle upperMoving(nullptr, 0, 0.0f, 1.0f, high, still);
  MovingMicroTriangle lowerMoving(nullptr, 0, 0.0f, 1.0f, kUnitCorners, still);
  CountingManager manager;
  StaticNDTree staticTree;
  MovingNDTree movingTree;
  staticTree.start(&manager, 1);
  movingTree.start(&manager, 1);
  staticTree.add(0, &upperStatic, &upper, 42);
  staticTree.add(0, &lowerStatic, &lower, 42);
  movingTree.add(0, &upperMoving, &upper, 42);
  movingTree.add(0, &lowerMoving, &lower, 42);
  const struct {
    SolidBox* skipOwner;
    double distance;
  } cases[] = {{&upper, 1.0}, {&lower, 0.5}, {nullptr, 0.5}};
  for (const auto& c : cases)
    for (int moving = 0; moving < 2; moving++) {
      SCOPED_TRACE(moving);
      RaycastRecord rc = downAt(0.2f, 0.2f, 0.5f);
      rc.skipId = 42;
      rc.skipOwner = c.skipOwner;
      ASSERT_EQ(moving ? movingTree.search(&rc, 0, rc.tMax) : staticTree.search(&rc, 0, rc.tMax), 1);
      EXPECT_DOUBLE_EQ(rc.hit.distance, c.distance);
      if (rc.heldPrimitive) manager.release(0, rc.heldPrimitive, 0);
    }
  manager.releaseAll(0);
}

namespace {

// Nested generators over a 4 x 4 grid in a static tree, under a memory limit.
struct NestedScene {
  explicit NestedScene(int64_t limit) : manager(limit) {
    tree.start(&manager, CountingManager::kThreads);
    for (int cell = 0; cell < 16; cell++) {
      const Vector low(static_cast<float>(cell % 4), static_cast<float>(cell / 4), 0.0f);
      parents.push_back(std::make_unique<NestedGenerator>(Box(low, low + Vector(1, 1, 1)), 5u + cell));
      tree.add(0, parents.back().get(), nullptr, 0);
    }
  }
  ~NestedScene() { manager.releaseAll(0); }

  // The nearest hit distance of ray k; keeps the pin when asked to.
  double trace(int k, GeometryGenerator** pinned = nullptr, int threadIndex = 0) {
    RaycastRecord rc = MicroScene<StaticNDTree>::ray(k);
    const int hit = tree.search(&rc, threadIndex, rc.tMax);
    if (pinned)
      *pinned = rc.heldPrimitive;
    else if (rc.heldPrimitive)
      manager.release(threadIndex, rc.heldPrimitive, 0);
    return hit ? rc.hit.distance : KUtils::kNoHitDistance;
  }

  CountingManager manager;
  StaticNDTree tree;
  std::vector<std::unique_ptr<NestedGenerator>> parents;
};

}  // namespace

TEST(MicroTriangleSets, NestedGeneratorsUnderAMemoryLimitRepeatTheirHitsAndGiveEverythingBack) {
  std::vector<double> unlimited;
  {
    NestedScene scene(INT64_MAX);
    for (int k = 0; k < 300; k++) unlimited.push_back(scene.trace(k));
  }
  NestedGenerator::leftBehind = 0;
  NestedScene scene(12000);  // room for about two compiled parents with their children
  for (int pass = 0; pass < 3; pass++)
    for (int k = 0; k < 300; k++) {
      SCOPED_TRACE(k);
      ASSERT_EQ(scene.trace(k), unlimited[k]);
    }
  int compiles = 0;
  for (const auto& parent : scene.parents) compiles += scene.manager.compileCount(parent.get());
  EXPECT_GT(compiles, 100);
  // Freed children were collapsed first, and their records serve the next ones.
  EXPECT_EQ(NestedGenerator::leftBehind, 0);
  EXPECT_LE(scene.manager.generatorRecords(), 16 * 5);

  // A pinned hit owner and its parent outlive the collapses of every other generator.
  GeometryGenerator* pinned = nullptr;
  int k = 0;
  while (!pinned) scene.trace(k++, &pinned);
  ASSERT_NE(pinned->owner, nullptr);
  for (int other = 0; other < 300; other++) scene.trace(other + 1000);
  EXPECT_EQ(scene.manager.isCompiled(pinned->owner), 1);
  EXPECT_EQ(scene.manager.compileCount(pinned), 1);
  scene.manager.release(0, pinned, 0);
  for (int other = 0; other < 300; other++) scene.trace(other + 2000);
  EXPECT_EQ(NestedGenerator::leftBehind, 0);
}

// Every search ends with a collapse attempt here, while the other threads hold hits as a shader
// would: a receiver pins the hit anew before the search's own pin goes, and pins of later hits
// come and go meanwhile, oldest first.
TEST(MicroTriangleSets, CollapsesOnOtherThreadsNeverUnloadAHeldHitOwnerOrItsParent) {
  NestedGenerator::leftBehind = 0;
  NestedScene scene(6000);  // room for about one compiled parent
  constexpr int kRounds = 20;
  std::atomic<int> held{0}, unloaded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < CountingManager::kThreads; t++)
    threads.emplace_back([&scene, &held, &unloaded, t] {
      int k = 5000 * t;
      for (int round = 0; round < kRounds; round++) {
        GeometryGenerator* pinned = nullptr;
        while (!pinned) scene.trace(k++, &pinned, t);
        GeometryGenerator* parent = pinned->owner;
        const int compiles = scene.manager.compileCount(parent), ownCompiles = scene.manager.compileCount(pinned);
        scene.manager.acquire(t, pinned);
        std::vector<GeometryGenerator*> later;
        for (int other = 0; other < 5; other++) {
          GeometryGenerator* owner = nullptr;
          scene.trace(k++, &owner, t);
          if (owner) later.push_back(owner);
        }
        scene.manager.release(t, pinned, 0);
        for (GeometryGenerator* owner : later) scene.manager.release(t, owner, 0);
        for (int other = 0; other < 5; other++) scene.trace(k++, nullptr, t);
        unloaded += scene.manager.isCompiled(parent) != 1 || scene.manager.compileCount(parent) != compiles;
        unloaded += scene.manager.isCompiled(pinned) != 1 || scene.manager.compileCount(pinned) != ownCompiles;
        held++;
        scene.manager.release(t, pinned, 0);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(held.load(), CountingManager::kThreads * kRounds);
  EXPECT_EQ(unloaded.load(), 0);
  EXPECT_EQ(scene.manager.pins.load(), 0);
  EXPECT_GT(scene.manager.collapseCount(), 0);
  EXPECT_EQ(NestedGenerator::leftBehind, 0);
}

// More pins than a thread keeps in its own record (30): the generator stays until the last release,
// and then goes like any other.
TEST(MicroTriangleSets, ManyPinsOfOneThreadHoldUntilTheLastIsReleased) {
  NestedGenerator::leftBehind = 0;
  NestedScene scene(12000);
  GeometryGenerator* pinned = nullptr;
  int k = 0;
  while (!pinned) scene.trace(k++, &pinned);
  GeometryGenerator* parent = pinned->owner;
  constexpr int kPins = 40;
  for (int pin = 1; pin < kPins; pin++) scene.manager.acquire(0, pinned);
  for (int pin = 0; pin < kPins; pin++) {
    for (int other = 0; other < 20; other++) scene.trace(1000 + 20 * pin + other);
    ASSERT_EQ(scene.manager.isCompiled(parent), 1) << "after " << pin << " releases";
    ASSERT_EQ(scene.manager.compileCount(parent), 1) << "after " << pin << " releases";
    scene.manager.release(0, pinned, 0);
  }
  for (int other = 0; other < 300 && scene.manager.isCompiled(parent) && scene.manager.compileCount(parent) == 1;
       other++)
    scene.trace(9000 + other);
  EXPECT_TRUE(!scene.manager.isCompiled(parent) || scene.manager.compileCount(parent) > 1);
  EXPECT_EQ(scene.manager.pins.load(), 0);
  EXPECT_EQ(NestedGenerator::leftBehind, 0);
}

TEST(MicroTriangleSets, PoolsAreThreadSafe) {
  EXPECT_NE(MicroTriangle::pool().isThreadSafe(), 0);
  EXPECT_NE(MovingMicroTriangle::pool().isThreadSafe(), 0);
}

// A collector that keeps what it is told and fails when told of the record to fail at.
class FailingCollector final : public KUtils::GeometryCollector {
public:
  GeometryGenerator* failAt = nullptr;
  std::vector<GeometryGenerator*> added, released;
  void removeOwned(int, GeometryGenerator*) override {}
  void add(int, GeometryGenerator* primitive, GeometryGenerator* owner, int id) override {
    primitive->owner = owner;
    primitive->id = id;
    added.push_back(primitive);
  }
  void releasePrimitive(int, GeometryGenerator* primitive) override {
    if (primitive == failAt) throw std::runtime_error("release failed");
    released.push_back(primitive);
  }
  int newId() override { return 1; }
  int reserveIds(int) override { return 1; }
};

// Release tells the collector of the records newest first; a failure stops it there, gives the
// records already told back to the pool and leaves the set at the record after the failed one,
// which a later release tells and frees.
TEST(MicroTriangleSets, ReleaseGoesNewestFirstAndAFailureKeepsTheRestInTheSet) {
  const int blocksBefore = MicroTriangle::pool().blockCount();
  SolidBox owner(Box(Vector(0, 0, 0), Vector(1, 1, 1)));
  FailingCollector collector;
  MicroTriangleSet<MicroTriangle> set;
  std::vector<MicroTriangle*> made;
  for (int i = 0; i < 5; i++) {
    made.push_back(new MicroTriangle(nullptr, 10 + i, kUnitCorners));
    set.add(&collector, 0, made.back(), &owner);
  }
  EXPECT_EQ(collector.added, std::vector<GeometryGenerator*>(made.begin(), made.end()));
  EXPECT_EQ(set.head, made[4]);
  EXPECT_EQ(set.tail, made[0]);
  collector.failAt = made[2];
  EXPECT_THROW(set.release(&collector, 0), std::runtime_error);
  EXPECT_EQ(collector.released, (std::vector<GeometryGenerator*>{made[4], made[3]}));
  EXPECT_EQ(set.head, made[1]);
  // The two records told went back to the thread's cache first in line.
  BlockPool::Local local(MicroTriangle::pool());
  void* again[2] = {local.alloc(), local.alloc()};
  EXPECT_EQ(again[0], made[4]);
  EXPECT_EQ(again[1], made[3]);
  local.free(again[1]);
  local.free(again[0]);
  collector.failAt = nullptr;
  collector.released.clear();
  EXPECT_EQ(set.release(&collector, 0), 2);
  EXPECT_EQ(collector.released, (std::vector<GeometryGenerator*>{made[1], made[0]}));
  EXPECT_EQ(set.head, nullptr);
  EXPECT_EQ(set.tail, nullptr);
  delete made[2];
  EXPECT_EQ(MicroTriangle::pool().blockCount(), blocksBefore);
}
