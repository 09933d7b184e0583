// Geometry generators for the on-demand trees' tests and benchmark: solid boxes that may move,
// and generators over a grid cell that compile into kSub x kSub columns of different heights, so
// that every hit tells its column apart. Brute-force reference hits come from the same boxes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "raycast/microtriangle.h"
#include "sobrane/box.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/movingbox.h"
#include "sobrane/raycastrecord.h"

// A solid box: base at time 0, moving by velocity per unit time, existing over [t0, t1].
class SolidBox : public KUtils::GeometryGenerator {
public:
  explicit SolidBox(const KUtils::Box& base, const KUtils::Vector& velocity = KUtils::Vector(0, 0, 0),
                    float t0 = -1e30f, float t1 = 1e30f)
      : base(base), velocity(velocity), t0(t0), t1(t1) {}
  virtual ~SolidBox() = default;

  KUtils::Box base;
  KUtils::Vector velocity;
  float t0, t1;

  void getBBox(KUtils::Box& out) override { out = base; }
  void getBBox(KUtils::MovingBox& out) override;
  void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
  void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
  // The nearest face crossing at the ray's time within the record's segment, from tMin, before the
  // hit distance; skips its own id.
  int intersect(KUtils::RaycastRecord* rc) override;
};

// Where a grid cell's column (u, v) stands; heights differ from column to column.
constexpr int kSub = 3;
KUtils::Box columnBox(int i, int j, int u, int v);

// A generator over the unit cell (i, j), z in [0, 1], that compiles into kSub x kSub columns
// moving with it. Its columns' ids are reserved once and kept across compiles.
class CellGenerator : public SolidBox {
public:
  static constexpr int kBytes = 100000;

  CellGenerator(int i, int j, const KUtils::Vector& velocity = KUtils::Vector(0, 0, 0), float t0 = -1e30f,
                float t1 = 1e30f);
  ~CellGenerator() override { freeColumns(nullptr, 0); }

  int i, j;
  std::atomic<int> compiles{0};
  // The render thread index of the calling thread, set by a test that traces on several threads;
  // compiles given another index are counted, as they would use another thread's data.
  static thread_local int callerThread;
  static std::atomic<int> foreignThreadCompiles;
  bool throwOnCompile = false;  // throws once the first row of columns is in the tree
  std::vector<SolidBox*> columns;
  int firstId = 0;

  int isGenerator() override { return 1; }
  int intersect(KUtils::RaycastRecord*) override { return 0; }
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;

private:
  void freeColumns(KUtils::GeometryCollector* collector, int threadIndex);
};

// A generator that compiles into count micro-triangles of one kind drawn from seed around
// points of region: static ones, or moving ones over [0, 1]. Ids are reserved once and kept across
// compiles; reference answers the test of every record without a tree.
class MicroSetGenerator final : public KUtils::GeometryGenerator {
public:
  MicroSetGenerator(const KUtils::Box& region, int count, unsigned seed, bool moving);
  ~MicroSetGenerator();

  bool moving;
  std::vector<KUtils::Vector> corners;     // three per micro-triangle: positions, or bases
  std::vector<KUtils::Vector> velocities;  // three per moving micro-triangle
  MicroTriangleSet<MicroTriangle> statics;
  MicroTriangleSet<MovingMicroTriangle> movers;
  int firstId = -1;  // until the first compile
  std::atomic<int> compiles{0};

  int isGenerator() override { return 1; }
  void getBBox(KUtils::Box& out) override;
  void getBBox(KUtils::MovingBox& out) override;
  void splitBox(int code, float value, KUtils::Box& below, KUtils::Box& above) override;
  void splitBox(int code, float value, KUtils::MovingBox& below, KUtils::MovingBox& above) override;
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
  // Runs every record's own test on rc, as if all were compiled.
  void reference(KUtils::RaycastRecord* rc) const;

private:
  int size() const { return static_cast<int>(corners.size() / 3); }
};

// A generator over region that compiles into four MicroSetGenerators, one per quarter in x and
// y, made anew by every compile and freed by every release, as displaced triangles make their
// inner children. leftBehind counts micro-triangles a freed child still held.
class NestedGenerator : public SolidBox {
public:
  NestedGenerator(const KUtils::Box& region, unsigned seed);
  ~NestedGenerator() override;

  KUtils::Box region;
  unsigned seed;
  std::vector<MicroSetGenerator*> children;
  static std::atomic<int> leftBehind;

  int isGenerator() override { return 1; }
  int intersect(KUtils::RaycastRecord*) override { return 0; }
  int compile(KUtils::GeometryCollector* collector, int threadIndex) override;
  int releaseCompiled(KUtils::GeometryCollector* collector, int threadIndex) override;
};

// Counts how deep the calling threads hold the lock and how often each asked for it.
class CountingManager : public KUtils::DefaultDynamicGeometryManager {
public:
  static constexpr int kThreads = 8;
  explicit CountingManager(int64_t limit = INT64_MAX) : DefaultDynamicGeometryManager(kThreads, limit) {}
  std::atomic<int> depth{0};
  std::atomic<int> lockCalls[kThreads] = {};
  std::atomic<bool> waiting[kThreads] = {};
  std::atomic<int> pins{0};

  void lock(int threadIndex, int a, int b) override;
  void unlock(int threadIndex) override;
  void acquire(int threadIndex, KUtils::GeometryGenerator* primitive) override;
  void release(int threadIndex, KUtils::GeometryGenerator* primitive, int flags) override;
};

// The cells of an n x n grid: static, or moving with velocities that differ from cell to cell
// over [0, 1], the cells of the last row existing only over [0, 0.5].
std::vector<std::unique_ptr<CellGenerator>> gridCells(int n, bool moving);

struct GridRay {
  KUtils::Vector origin, direction;
  float time;
};

// Slanted rays down onto the grid at times spread over [0, 1].
std::vector<GridRay> gridRays(int n, int count);

// A query of the ray over [0, 1e9], its segment the same, that skips no id.
KUtils::RaycastRecord gridQuery(const GridRay& ray);

// The nearest column hit of every cell's columns, by brute force; kNoHitDistance for none.
double referenceHit(const std::vector<std::unique_ptr<CellGenerator>>& cells, const GridRay& ray);

// A grid of cells added whole to a tree, as the ray server's build adds its generators, with a
// manager for CountingManager::kThreads threads.
template <class Tree>
struct GridScene {
  explicit GridScene(int n, bool moving, int64_t limit = INT64_MAX) : manager(limit), cells(gridCells(n, moving)) {
    tree.start(&manager, CountingManager::kThreads);
    for (auto& cell : cells) tree.add(0, cell.get(), nullptr, 0);
  }

  // The search's nearest hit distance, kNoHitDistance for none; lets go of the owner it pinned.
  double trace(const GridRay& ray, int threadIndex) {
    KUtils::RaycastRecord rc = gridQuery(ray);
    const int hit = tree.search(&rc, threadIndex, rc.tMax);
    if (rc.heldPrimitive) manager.release(threadIndex, rc.heldPrimitive, 0);
    return hit ? rc.hit.distance : KUtils::kNoHitDistance;
  }

  CountingManager manager;
  Tree tree;
  std::vector<std::unique_ptr<CellGenerator>> cells;
};
