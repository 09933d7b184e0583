#include "raycast/staticndtree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/raycastrecord.h"

using KUtils::Box;
using KUtils::DefaultDynamicGeometryManager;
using KUtils::GeometryCollector;
using KUtils::GeometryGenerator;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// A solid axis-aligned box: the plain primitive that the test generators compile into.
class BoxPrimitive : public GeometryGenerator {
public:
  explicit BoxPrimitive(const Box& b) : box(b) {}
  virtual ~BoxPrimitive() = default;
  Box box;

  void getBBox(Box& out) override { out = box; }
  void splitBox(int axis, float value, Box& below, Box& above) override {
    below = box;
    above = box;
    below.pmax[axis] = std::min(box.pmax[axis], value);
    above.pmin[axis] = std::max(box.pmin[axis], value);
  }
  int intersect(RaycastRecord* rc) override {
    double start = rc->tMin, end = rc->hit.distance;
    for (int axis = 0; axis < 3; axis++) {
      double a = (box.pmin[axis] - rc->origin[axis]) * rc->invDirection[axis];
      double b = (box.pmax[axis] - rc->origin[axis]) * rc->invDirection[axis];
      start = std::max(start, std::min(a, b));
      end = std::min(end, std::max(a, b));
    }
    if (!(start <= end) || !(start < rc->hit.distance)) return 0;
    rc->hit.distance = start;
    rc->hit.primitive = this;
    rc->hit.id = id;
    return 1;
  }
};

// The column of a grid cell's sub-square (u, v): heights differ so every hit is told apart.
constexpr int kSub = 3;
Box columnBox(int i, int j, int u, int v) {
  float x = i + u / float(kSub), y = j + v / float(kSub);
  float height = 0.2f + 0.05f * float((i * 7 + j * 3 + u * 5 + v) % 11);
  return Box(Vector(x, y, 0.0f), Vector(x + 1.0f / kSub, y + 1.0f / kSub, height));
}

// A generator over one unit cell that compiles into kSub x kSub columns.
class CellGenerator : public BoxPrimitive {
public:
  CellGenerator(int i, int j) : BoxPrimitive(Box(Vector(i, j, 0.0f), Vector(i + 1.0f, j + 1.0f, 1.0f))), i(i), j(j) {}
  ~CellGenerator() override { freeColumns(nullptr, 0); }
  int i, j;
  std::atomic<int> compiles{0};
  bool throwOnCompile = false;
  std::vector<BoxPrimitive*> columns;

  int isGenerator() override { return 1; }
  int intersect(RaycastRecord*) override { return 0; }
  int compile(GeometryCollector* collector, int threadIndex) override {
    if (throwOnCompile) throw std::runtime_error("compile failed");
    compiles++;
    for (int u = 0; u < kSub; u++)
      for (int v = 0; v < kSub; v++) {
        columns.push_back(new BoxPrimitive(columnBox(i, j, u, v)));
        collector->add(threadIndex, columns.back(), this, 0);
      }
    return kBytes;
  }
  int releaseCompiled(GeometryCollector* collector, int threadIndex) override {
    freeColumns(collector, threadIndex);
    return kBytes;
  }
  static constexpr int kBytes = 100000;

private:
  void freeColumns(GeometryCollector* collector, int threadIndex) {
    for (BoxPrimitive* column : columns) {
      if (collector) collector->releasePrimitive(threadIndex, column);
      delete column;
    }
    columns.clear();
  }
};

// Counts how deep the calling threads hold the lock and how often each asked for it.
class CountingManager : public DefaultDynamicGeometryManager {
public:
  using DefaultDynamicGeometryManager::DefaultDynamicGeometryManager;
  std::atomic<int> depth{0};
  std::atomic<int> lockCalls[8] = {};
  std::atomic<bool> waiting[8] = {};

  void lock(int threadIndex, int a, int b) override {
    lockCalls[threadIndex]++;
    waiting[threadIndex] = true;
    DefaultDynamicGeometryManager::lock(threadIndex, a, b);
    waiting[threadIndex] = false;
    depth++;
  }
  void unlock(int threadIndex) override {
    depth--;
    DefaultDynamicGeometryManager::unlock(threadIndex);
  }
};

// A grid of n x n cell generators added to a tree the way the ray server's build adds them.
struct GridScene {
  explicit GridScene(int n, int64_t limit = INT64_MAX) : manager(limit) {
    tree.manager = &manager;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) cells.push_back(std::make_unique<CellGenerator>(i, j));
    for (auto& cell : cells) tree.add(0, cell.get(), nullptr, 0);
  }
  CountingManager manager;
  StaticNDTree tree;
  std::vector<std::unique_ptr<CellGenerator>> cells;
};

struct Ray {
  Vector origin, direction;
};

// Slanted rays down onto the grid.
std::vector<Ray> gridRays(int n, int count) {
  std::vector<Ray> rays;
  for (int k = 0; k < count; k++) {
    float x = std::fmod(k * 0.6180339f * n, float(n)), y = std::fmod(k * 0.4142135f * n, float(n));
    rays.push_back({Vector(x, y, 5.0f), Vector(0.13f * ((k % 5) - 2), 0.07f * ((k % 3) - 1), -1.0f)});
  }
  return rays;
}

// The nearest column hit by a brute-force walk over every column; kNoHitDistance for none.
double referenceHit(int n, const Ray& ray) {
  RaycastRecord rc{};
  rc.setRay(ray.origin, ray.direction);
  rc.tMax = 1e9;
  rc.hit.distance = KUtils::kNoHitDistance;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int u = 0; u < kSub; u++)
        for (int v = 0; v < kSub; v++) BoxPrimitive(columnBox(i, j, u, v)).intersect(&rc);
  return rc.hit.distance;
}

double trace(StaticNDTree& tree, const Ray& ray, int threadIndex) {
  RaycastRecord rc{};
  rc.setRay(ray.origin, ray.direction);
  rc.tMin = 0.0;
  rc.tMax = 1e9;
  rc.hit.distance = KUtils::kNoHitDistance;
  return tree.search(&rc, threadIndex, rc.tMax) ? rc.hit.distance : KUtils::kNoHitDistance;
}

}  // namespace

TEST(NDTree, LeafEntryLimitFollowsTheLevelRule) {
  NDTree tree;
  const struct {
    int level, limit;
  } cases[] = {{0, 1}, {10, 21}, {29, 59}, {30, 61}, {40, 881}};
  for (const auto& c : cases) EXPECT_EQ(tree.leafEntryLimit(c.level), c.limit) << "level " << c.level;
}

TEST(StaticNDTree, AddWidensBoxesByTheirMagnitudeAndSkipsEmptyOnes) {
  DefaultDynamicGeometryManager manager;
  StaticNDTree tree;
  tree.manager = &manager;
  BoxPrimitive empty{Box()};
  tree.add(0, &empty, nullptr, 1);
  EXPECT_EQ(tree.root(), nullptr);
  EXPECT_EQ(empty.id, 1);

  BoxPrimitive unit(Box(Vector(0.0f, 1.0f, -3.0f), Vector(1.0f, 2.0f, 100.0f)));
  tree.add(0, &unit, nullptr, 2);
  ASSERT_NE(tree.root(), nullptr);
  const float* box = tree.root()->box;
  EXPECT_FLOAT_EQ(box[0], -std::ldexp(1.0f, -16));
  EXPECT_FLOAT_EQ(box[1], 1.0f - std::ldexp(1.0f, -15));
  EXPECT_FLOAT_EQ(box[2], -3.0f - std::ldexp(1.0f, -14));
  EXPECT_FLOAT_EQ(box[3], 1.0f + std::ldexp(1.0f, -15));
  EXPECT_FLOAT_EQ(box[5], 100.0f + std::ldexp(1.0f, -9));

  // A primitive is clipped to its owner's box widened by (|value| + 1) x 1e-4.
  BoxPrimitive owner(Box(Vector(0.0f, 1.0f, 0.0f), Vector(1.0f, 2.0f, 1.0f)));
  BoxPrimitive child(Box(Vector(0.5f, 1.5f, 0.5f), Vector(5.0f, 1.6f, 0.6f)));
  StaticNDTree clipped;
  clipped.manager = &manager;
  clipped.add(0, &child, &owner, 3);
  ASSERT_NE(clipped.root(), nullptr);
  EXPECT_FLOAT_EQ(clipped.root()->box[3], 1.0f + 2e-4f);
  EXPECT_EQ(child.owner, &owner);
}

TEST(StaticNDTree, RemovalAdvancesTheStampUnlessTheBoxIsEmpty) {
  GridScene scene(2);
  BoxPrimitive empty{Box()};
  BoxPrimitive elsewhere(Box(Vector(50.0f, 50.0f, 50.0f), Vector(51.0f, 51.0f, 51.0f)));
  scene.tree.removeOwned(0, &empty);
  EXPECT_EQ(scene.tree.stamp(), 0);
  scene.tree.removeOwned(0, &elsewhere);
  EXPECT_EQ(scene.tree.stamp(), 1);
}

TEST(StaticNDTree, CompilesOnlyTheGeneratorsARayReaches) {
  GridScene scene(4);
  // Straight down through cell (2, 1): no other cell's box is crossed.
  Ray ray{Vector(2.5f, 1.5f, 5.0f), Vector(0.0f, 0.0f, -1.0f)};
  EXPECT_DOUBLE_EQ(trace(scene.tree, ray, 0), referenceHit(4, ray));
  for (auto& cell : scene.cells)
    EXPECT_EQ(cell->compiles.load(), cell->i == 2 && cell->j == 1 ? 1 : 0) << cell->i << "," << cell->j;
  EXPECT_GT(scene.tree.deepestLevel(), 0);
  EXPECT_EQ(scene.manager.depth.load(), 0);
  EXPECT_EQ(scene.manager.openQueries(), 0);
}

TEST(StaticNDTree, EightThreadsCompileEachGeneratorOnceWithCorrectHits) {
  const int n = 8;
  GridScene scene(n);
  const std::vector<Ray> rays = gridRays(n, 4000);
  std::vector<double> expected;
  for (const Ray& ray : rays) expected.push_back(referenceHit(n, ray));
  std::vector<double> got(rays.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      for (size_t k = t; k < rays.size(); k += 8) got[k] = trace(scene.tree, rays[k], t);
    });
  for (std::thread& thread : threads) thread.join();
  for (size_t k = 0; k < rays.size(); k++) EXPECT_DOUBLE_EQ(got[k], expected[k]) << "ray " << k;
  // The rays cross every cell, so each generator is compiled, and only by one of the threads.
  for (auto& cell : scene.cells) EXPECT_EQ(cell->compiles.load(), 1) << cell->i << "," << cell->j;
}

TEST(StaticNDTree, MemoryLimitCollapsesAndRecompilesWithTheSameHits) {
  const int n = 6;
  GridScene reference(n);
  const std::vector<Ray> rays = gridRays(n, 600);
  // Room for the pools and about three compiled generators.
  const int64_t limit = static_cast<int64_t>(reference.tree.memoryFigure()) + 3 * CellGenerator::kBytes;
  GridScene limited(n, limit);
  for (int pass = 0; pass < 2; pass++)
    for (const Ray& ray : rays) {
      EXPECT_DOUBLE_EQ(trace(limited.tree, ray, 0), trace(reference.tree, ray, 0));
      EXPECT_LE(limited.manager.memory(), limit);
    }
  int recompiled = 0;
  for (auto& cell : limited.cells) recompiled += cell->compiles.load() > 1;
  EXPECT_GT(recompiled, 0);
}

TEST(StaticNDTree, ReportsThePoolMemoryToTheManager) {
  GridScene scene(2);
  EXPECT_EQ(scene.tree.memoryFigure(), 312u + (20u + 32u * 40000u) + (20u + 52u * 20000u));
  EXPECT_EQ(scene.manager.memory(), 0);
  trace(scene.tree, {Vector(0.5f, 0.5f, 5.0f), Vector(0.0f, 0.0f, -1.0f)}, 0);
  EXPECT_EQ(scene.manager.memory(),
            static_cast<int64_t>(scene.tree.memoryFigure()) + CellGenerator::kBytes);
}

TEST(StaticNDTree, SearchWaitingForTheLockRestartsAfterARemoval) {
  GridScene scene(2);
  Ray ray{Vector(0.2f, 0.2f, 5.0f), Vector(0.12f, 0.12f, -1.0f)};  // crosses cells (0,0), (0,1), (1,0), (1,1)
  const double expected = referenceHit(2, ray);
  ASSERT_DOUBLE_EQ(trace(scene.tree, {Vector(0.5f, 0.5f, 5.0f), Vector(0.0f, 0.0f, -1.0f)}, 0),
                   referenceHit(2, {Vector(0.5f, 0.5f, 5.0f), Vector(0.0f, 0.0f, -1.0f)}));
  scene.manager.lock(0, 0, 0);
  double got = 0.0;
  std::thread searcher([&] { got = trace(scene.tree, ray, 1); });
  while (!scene.manager.waiting[1]) std::this_thread::yield();
  const int stamp = scene.tree.stamp();
  CellGenerator* first = scene.cells[0].get();
  scene.manager.collapse(0, first);
  EXPECT_GT(scene.tree.stamp(), stamp);
  scene.manager.unlock(0);
  searcher.join();
  EXPECT_DOUBLE_EQ(got, expected);
  EXPECT_GE(scene.manager.lockCalls[1].load(), 2);
  EXPECT_EQ(first->compiles.load(), 2);
}

TEST(StaticNDTree, ExpansionSplitsAndPublishesChildren) {
  GridScene scene(4);
  StaticNDNode* root = scene.tree.root();
  ASSERT_TRUE(root->flags.load() & NDTree::kLeaf);
  EXPECT_EQ(root->count.load(), 16);
  scene.tree.expandNode(root);
  const uint32_t flags = root->flags.load();
  EXPECT_FALSE(flags & NDTree::kLeaf);
  EXPECT_TRUE(flags & NDTree::kExpanded);
  int children = 0;
  for (auto& child : root->child)
    if (StaticNDNode* node = child.load()) {
      children++;
      EXPECT_EQ((node->flags.load() & NDTree::kLevelMask) >> NDTree::kLevelShift, 1u);
      EXPECT_TRUE(node->flags.load() & NDTree::kLeaf);
    }
  EXPECT_EQ(children, 2);
  // Expansion is tried once: a second call leaves the node as it is.
  scene.tree.expandNode(root);
  EXPECT_EQ(root->flags.load(), flags);
}

TEST(StaticNDTree, GeneratorCoveringTheNodeStaysAndTheLeafIsNotSplit) {
  DefaultDynamicGeometryManager manager;
  StaticNDTree tree;
  tree.manager = &manager;
  std::vector<std::unique_ptr<CellGenerator>> cells;
  for (int k = 0; k < 3; k++) cells.push_back(std::make_unique<CellGenerator>(0, 0));
  for (auto& cell : cells) tree.add(0, cell.get(), nullptr, 0);
  StaticNDNode* root = tree.root();
  tree.expandNode(root);
  EXPECT_TRUE(root->flags.load() & NDTree::kLeaf);
  EXPECT_TRUE(root->flags.load() & NDTree::kExpanded);
  EXPECT_EQ(root->count.load(), 3);
}

TEST(StaticNDTree, ExceptionFromACompileReleasesTheLockAndEndsTheQuery) {
  GridScene scene(2);
  scene.cells[0]->throwOnCompile = true;
  EXPECT_THROW(trace(scene.tree, {Vector(0.5f, 0.5f, 5.0f), Vector(0.0f, 0.0f, -1.0f)}, 0), std::runtime_error);
  EXPECT_EQ(scene.manager.depth.load(), 0);
  EXPECT_EQ(scene.manager.openQueries(), 0);
}

TEST(NDTreePool, CorruptFreeListIsReportedNotWalked) {
  NDTreePool<StaticNDEntry> pool(4);
  StaticNDEntry* a = pool.take();
  StaticNDEntry* b = pool.take();
  pool.give(a);
  pool.give(b);
  EXPECT_EQ(pool.freeCount(), 2);
  void* garbage = b;
  std::memcpy(static_cast<void*>(b), &garbage, sizeof(garbage));  // one link copy overwritten
  EXPECT_THROW(pool.take(), NDTreePoolCorruptError);
  StaticNDEntry outside{};
  EXPECT_THROW(pool.give(&outside), NDTreePoolCorruptError);
}

TEST(NDTreePool, ReusesFreedElementsBeforeNewOnes) {
  NDTreePool<StaticNDNode> pool(2);
  StaticNDNode* a = pool.take();
  pool.take();
  pool.give(a);
  EXPECT_EQ(pool.take(), a);
  EXPECT_EQ(pool.memory(20, 52), 20u + 104u);
  pool.take();
  EXPECT_EQ(pool.memory(20, 52), 2 * (20u + 104u));
  EXPECT_EQ(pool.live(), 3);
}
