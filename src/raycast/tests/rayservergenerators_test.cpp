#include "raycast/rayserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "sobrane/box.h"
#include "testgenerators.h"
#include "testrays.h"

using KUtils::Box;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

constexpr float kGround = -1.0f;

// Static cells over [0, n) x [0, n), moving cells beside them over [0, n) x [n, 2n) (the moving
// grid of gridCells, shifted), and a ground triangle below both.
struct GeneratorScene {
  GeneratorScene(int n, int64_t limit = INT64_MAX) : n(n), manager(limit) {
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) staticCells.push_back(std::make_unique<CellGenerator>(i, j));
    for (auto& cell : gridCells(n, true))
      movingCells.push_back(std::make_unique<CellGenerator>(cell->i, cell->j + n, cell->velocity, cell->t0, cell->t1));
    const float ground[9] = {-50, -50, kGround, 100, -50, kGround, -50, 100, kGround};
    server.addStaticTriangle(nullptr, server.newId(), ground);
    for (auto& cell : staticCells) server.addStaticGenerator(cell.get(), nullptr, server.newId());
    for (auto& cell : movingCells) server.addMovingGenerator(cell.get(), nullptr, server.newId());
    server.build(CountingManager::kThreads, &manager, nullptr, nullptr);
  }

  // The nearest hit of the ray over all sources, by brute force.
  double reference(const GridRay& ray) const {
    double nearest = std::min(referenceHit(staticCells, ray), referenceHit(movingCells, ray));
    const double ground = (static_cast<double>(kGround) - ray.origin.z) / ray.direction.z;
    return ground > 0.0 ? std::min(nearest, ground) : nearest;
  }

  // Rays over both grids.
  std::vector<GridRay> rays(int count) const {
    std::vector<GridRay> rays = gridRays(2 * n, count);
    for (GridRay& ray : rays) ray.origin.x *= 0.5f;
    return rays;
  }

  int n;
  CountingManager manager;
  RayServer server;
  std::vector<std::unique_ptr<CellGenerator>> staticCells;
  std::vector<std::unique_ptr<CellGenerator>> movingCells;
};

double closest(RayServer& server, const GridRay& ray, int thread) {
  RaycastRecord rc = makeQuery(ray.origin, ray.direction, 0.0, 1e9);
  rc.time = ray.time;
  ClosestHit receiver;
  return server.intersect(rc, thread, &receiver, 0.0) ? receiver.hit.distance : KUtils::kNoHitDistance;
}

// Takes every hit, nearest first, and asks each hit primitive its type as a shader would ask it
// more: a primitive collapsed while its hit is still reported would be read after its free.
class EveryHit : public KUtils::HitReceiver {
public:
  double first = KUtils::kNoHitDistance;
  double last = 0.0;
  bool ordered = true;
  int types = 0;

  int report(RaycastRecord& rc, int hit, int number) override {
    if (!hit) return 0;
    if (number == 0) first = rc.hit.distance;
    ordered = ordered && rc.hit.distance >= last;
    last = rc.hit.distance;
    types += rc.hit.primitive->getType();
    return 1;
  }
};

}  // namespace

// Each compile runs on the index of the thread whose search reached the generator.
TEST(RayServer, GeneratorsOfBothKindsAreHitThroughIntersectOnEightThreads) {
  GeneratorScene scene(6);
  const std::vector<GridRay> rays = scene.rays(3000);
  std::vector<double> got(rays.size());
  std::vector<std::thread> threads;
  CellGenerator::foreignThreadCompiles = 0;
  for (int t = 0; t < CountingManager::kThreads; t++)
    threads.emplace_back([&, t] {
      CellGenerator::callerThread = t;
      for (size_t k = static_cast<size_t>(t); k < rays.size(); k += CountingManager::kThreads)
        got[k] = closest(scene.server, rays[k], t);
    });
  for (std::thread& thread : threads) thread.join();
  int generatorHits = 0;
  for (size_t k = 0; k < rays.size(); k++) {
    const double expected = scene.reference(rays[k]);
    EXPECT_NEAR(got[k], expected, 1e-9 * expected) << "ray " << k;
    generatorHits += expected < 5.0;
  }
  EXPECT_GT(generatorHits, 1000);
  EXPECT_EQ(CellGenerator::foreignThreadCompiles.load(), 0);
  for (auto& cell : scene.staticCells) EXPECT_LE(cell->compiles.load(), 1);
  for (auto& cell : scene.movingCells) EXPECT_LE(cell->compiles.load(), 1);
  EXPECT_EQ(scene.manager.pins.load(), 0);
  EXPECT_EQ(scene.manager.openQueries(), 0);
}

TEST(RayServer, EightThreadsUnderASmallMemoryLimitEnumerateTheSameHits) {
  GeneratorScene unlimited(6);
  const int64_t limit = static_cast<int64_t>(unlimited.server.staticGeneratorTree().memoryFigure() +
                                             unlimited.server.movingGeneratorTree().memoryFigure()) +
                        4 * CellGenerator::kBytes;
  GeneratorScene scene(6, limit);
  const std::vector<GridRay> rays = scene.rays(3000);
  std::vector<double> got(rays.size());
  std::vector<char> ordered(rays.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < CountingManager::kThreads; t++)
    threads.emplace_back([&, t] {
      for (size_t k = static_cast<size_t>(t); k < rays.size(); k += CountingManager::kThreads) {
        RaycastRecord rc = makeQuery(rays[k].origin, rays[k].direction, 0.0, 1e9);
        rc.time = rays[k].time;
        EveryHit receiver;
        scene.server.intersect(rc, t, &receiver, 1e-4);
        got[k] = receiver.first;
        ordered[k] = receiver.ordered;
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (size_t k = 0; k < rays.size(); k++) {
    const double expected = scene.reference(rays[k]);
    EXPECT_NEAR(got[k], expected, 1e-9 * expected) << "ray " << k;
    EXPECT_TRUE(ordered[k]) << "ray " << k;
  }
  int recompiled = 0;
  for (auto& cell : scene.staticCells) recompiled += cell->compiles.load() > 1;
  for (auto& cell : scene.movingCells) recompiled += cell->compiles.load() > 1;
  EXPECT_GT(recompiled, 0);
  EXPECT_LE(scene.manager.memory(), limit);
  EXPECT_EQ(scene.manager.pins.load(), 0);
}

// Down through a moving column (lifted to z 2 by time 1), a static column and the ground: three
// sources reported nearest first, the owners of generator hits pinned while the receiver works.
// Under a limit that every compiled cell passes, the end of each search collapses whatever is not
// pinned: the static hit, found first but reported second, must outlive that.
TEST(RayServer, HitsOfTriangleAndGeneratorSourcesAreReportedNearestFirst) {
  for (int64_t limit : {INT64_MAX, int64_t{1}}) {
    SCOPED_TRACE(limit);
    CountingManager manager(limit);
    RayServer server;
    CellGenerator still(0, 0);
    CellGenerator rising(0, 0, Vector(0, 0, 2), 0.0f, 1.0f);
    const float ground[9] = {-50, -50, kGround, 100, -50, kGround, -50, 100, kGround};
    const int groundId = server.newId();
    server.addStaticTriangle(nullptr, groundId, ground);
    server.addStaticGenerator(&still, nullptr, server.newId());
    server.addMovingGenerator(&rising, nullptr, server.newId());
    server.build(1, &manager, nullptr, nullptr);

    // Records the pins, and for each hit whether it is one of the cells' columns as they stand.
    struct Watcher : RecordingReceiver {
      CountingManager* manager;
      std::vector<CellGenerator*> cells;
      int groundId;
      std::vector<int> pins;
      std::vector<bool> alive;
      int report(RaycastRecord& rc, int hit, int number) override {
        pins.push_back(manager->pins.load());
        bool found = false;
        for (CellGenerator* cell : cells)
          found = found || std::find(cell->columns.begin(), cell->columns.end(), rc.hit.primitive) != cell->columns.end();
        if (hit && rc.hit.id != groundId) alive.push_back(found);
        return RecordingReceiver::report(rc, hit, number);
      }
    } receiver;
    receiver.manager = &manager;
    receiver.cells = {&still, &rising};
    receiver.groundId = groundId;
    RaycastRecord rc = makeQuery(Vector(1.0f / 6, 1.0f / 6, 5.0f), Vector(0, 0, -1), 0.0, 1e9);
    rc.time = 1.0f;
    EXPECT_EQ(server.intersect(rc, 0, &receiver, 1e-4), 3);
    const float height = columnBox(0, 0, 0, 0).pmax.z;
    ASSERT_EQ(receiver.calls.size(), 4u);
    EXPECT_EQ(receiver.calls[0].hit, 1);
    EXPECT_NEAR(receiver.calls[0].distance, 5.0 - (2.0 + height), 1e-6);
    EXPECT_EQ(receiver.calls[0].id, rising.firstId);
    EXPECT_EQ(receiver.calls[1].number, 2);
    EXPECT_NEAR(receiver.calls[1].distance, 5.0 - height, 1e-6);
    EXPECT_EQ(receiver.calls[1].id, still.firstId);
    EXPECT_EQ(receiver.calls[2].number, 3);
    EXPECT_DOUBLE_EQ(receiver.calls[2].distance, 6.0);
    EXPECT_EQ(receiver.calls[2].id, groundId);
    EXPECT_EQ(receiver.calls[3].hit, 0);
    EXPECT_EQ(receiver.calls[3].number, 3);
    EXPECT_EQ(receiver.alive, (std::vector<bool>{true, true}));
    EXPECT_GE(receiver.pins[0], 1);
    EXPECT_GE(receiver.pins[1], 1);
    // Nothing stays pinned after the query.
    EXPECT_EQ(manager.pins.load(), 0);
    EXPECT_EQ(rc.heldPrimitive, nullptr);
  }
}

TEST(RayServer, BoundingBoxCoversTheGeneratorTreesAndTheSweepOfMovingOnes) {
  CountingManager manager;
  RayServer server;
  CellGenerator still(-3, 0);
  SolidBox moving(Box(Vector(5, 0, 0), Vector(6, 1, 1)), Vector(2, 0, 4), 0.0f, 1.0f);
  server.addStaticGenerator(&still, nullptr, server.newId());
  server.addMovingGenerator(&moving, nullptr, server.newId());
  server.build(1, &manager, nullptr, nullptr);
  Box box;
  server.getBBox(&box);
  EXPECT_NEAR(box.pmin.x, -3.0f, 1e-3f);
  EXPECT_NEAR(box.pmax.x, 8.0f, 1e-3f);  // 6 + 2 at time 1
  EXPECT_NEAR(box.pmax.z, 5.0f, 1e-3f);  // 1 + 4 at time 1
  EXPECT_NEAR(box.pmin.z, 0.0f, 1e-3f);
}

TEST(RayServer, FrameCountsThePlainPrimitivesCompiledAfterACompileAnsweredZero) {
  CountingManager manager;
  RayServer server;
  CellGenerator first(0, 0), second(1, 0);
  server.addStaticGenerator(&first, nullptr, server.newId());
  server.addStaticGenerator(&second, nullptr, server.newId());
  server.build(1, &manager, nullptr, nullptr);
  for (float x : {0.5f, 1.5f}) closest(server, {Vector(x, 0.5f, 5.0f), Vector(0, 0, -1), 0.0f}, 0);
  ASSERT_EQ(first.compiles.load() + second.compiles.load(), 2);
  // The first compile's columns arrive before any answer; the second's after an answer of 0.
  server.freeFrameData();
  EXPECT_EQ(server.getPrimitiveCount(), static_cast<uint64_t>(kSub * kSub));
  EXPECT_EQ(server.staticGeneratorTree().root(), nullptr);
}
