// The on-demand generator tree against the static triangle tree on the same triangles: a field of
// small tessellated spheres, each a generator that compiles into its triangles, traced through
// RayServer::intersect once every generator is compiled, against the same triangles added raw to
// the static tree. Also the compile cost per generator (expand into the tree under the manager's
// lock) and the first pass over a cold tree, where rays compile and split as they go. Prints the
// on-demand/static ratios of rays per second.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/winthreadmanager.h"
#include "raycast/rayserver.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"
#include "common/tracerays.h"
#include "ratioreporter.h"
#include "testscenes.h"

using KUtils::Box;
using KUtils::GeometryCollector;
using KUtils::GeometryGenerator;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

const int kAllThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
const int kFieldSide = 64;                       // generators per side of the field
const int kRings = 8, kSegments = 8;             // 2 x 8 x 7 = 112 triangles per generator
const int kRaysPerSide = 768;
const float kRadius = 0.4f;
const KUtils::RayCasterParams kParams = {60, 2.0f, 0.0f};

// One triangle of a compiled generator, intersected directly: p0 and the edges.
class TrianglePrimitive : public GeometryGenerator {
public:
  explicit TrianglePrimitive(const TriangleCorners& t) {
    for (int i = 0; i < 3; i++) corner[i] = t.corner(i);
  }

  void getBBox(Box& out) override {
    out.init();
    for (const Vector& p : corner) out += p;
  }
  // The boxes of the polygon's parts on either side of the plane.
  void splitBox(int code, float value, Box& below, Box& above) override {
    const int axis = code & 3;
    below.init();
    above.init();
    for (int i = 0; i < 3; i++) {
      const Vector& a = corner[i];
      const Vector& b = corner[(i + 1) % 3];
      if (a[axis] <= value) below += a;
      if (a[axis] >= value) above += a;
      if ((a[axis] < value) != (b[axis] < value) && a[axis] != b[axis]) {
        const Vector cut = a + (b - a) * ((value - a[axis]) / (b[axis] - a[axis]));
        below += cut;
        above += cut;
      }
    }
  }
  // Within the record's segment, before the hit distance.
  int intersect(RaycastRecord* rc) override {
    if (id == rc->skipId) return 0;
    const Vector e1 = corner[1] - corner[0], e2 = corner[2] - corner[0];
    const Vector q = rc->direction ^ e2;
    const double det = static_cast<double>(e1 * q);
    if (det == 0.0) return 0;
    const Vector s = rc->origin - corner[0];
    const double u = (s * q) / det;
    if (u < 0.0 || u > 1.0) return 0;
    const Vector r = s ^ e1;
    const double v = (rc->direction * r) / det;
    if (v < 0.0 || u + v > 1.0) return 0;
    const double t = (e2 * r) / det;
    if (!(t > std::max(rc->tMin, rc->segmentStart) && t <= rc->segmentEnd && t < rc->hit.distance)) return 0;
    rc->hit.distance = t;
    rc->hit.primitive = this;
    rc->hit.bary[0] = static_cast<float>(1.0 - u - v);
    rc->hit.bary[1] = static_cast<float>(u);
    rc->hit.bary[2] = static_cast<float>(v);
    rc->hit.id = id;
    return 1;
  }

private:
  Vector corner[3];
};

// A small sphere that compiles into its triangles, keeping their ids across compiles.
class SphereGenerator : public GeometryGenerator {
public:
  SphereGenerator(const Vector& center, float radius) : center_(center), radius_(radius) {}

  int isGenerator() override { return 1; }
  void getBBox(Box& out) override {
    out = Box(center_ - Vector(radius_, radius_, radius_), center_ + Vector(radius_, radius_, radius_));
  }
  // The sphere's box cut at the plane.
  void splitBox(int code, float value, Box& below, Box& above) override {
    getBBox(below);
    above = below;
    below.pmax[code & 3] = std::min(below.pmax[code & 3], value);
    above.pmin[code & 3] = std::max(above.pmin[code & 3], value);
  }
  std::vector<TriangleCorners> triangles() const { return tessellatedSphere(kRings, kSegments, radius_, center_); }
  int compile(GeometryCollector* collector, int threadIndex) override {
    const std::vector<TriangleCorners> corners = triangles();
    if (!firstId_) firstId_ = collector->reserveIds(static_cast<int>(corners.size()));
    for (size_t i = 0; i < corners.size(); i++) {
      primitives_.push_back(std::make_unique<TrianglePrimitive>(corners[i]));
      collector->add(threadIndex, primitives_.back().get(), this, firstId_ + static_cast<int>(i));
    }
    return static_cast<int>(corners.size() * sizeof(TrianglePrimitive));
  }
  int releaseCompiled(GeometryCollector* collector, int threadIndex) override {
    for (auto& primitive : primitives_) collector->releasePrimitive(threadIndex, primitive.get());
    primitives_.clear();
    return 0;
  }

private:
  Vector center_;
  float radius_;
  int firstId_ = 0;
  std::vector<std::unique_ptr<TrianglePrimitive>> primitives_;
};

struct Field {
  std::vector<Vector> centers;             // of the generators' spheres
  std::vector<TriangleCorners> triangles;  // the same triangles, raw
  std::vector<BenchRay> camera, secondary;
};

// Spheres of radius 0.4 on a unit grid at random heights; camera rays from above at a slant,
// secondary rays from random points of the field in random directions.
Field& field() {
  static Field f = [] {
    Field field;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < kFieldSide; i++)
      for (int j = 0; j < kFieldSide; j++) {
        field.centers.push_back(Vector(i + 0.5f, j + 0.5f, 2.0f * unit(random)));
        for (const TriangleCorners& t : SphereGenerator(field.centers.back(), kRadius).triangles())
          field.triangles.push_back(t);
      }
    const Vector eye(-0.25f * kFieldSide, 0.5f * kFieldSide, 0.6f * kFieldSide);
    for (int y = 0; y < kRaysPerSide; y++)
      for (int x = 0; x < kRaysPerSide; x++) {
        const Vector target(kFieldSide * (x + 0.5f) / kRaysPerSide, kFieldSide * (y + 0.5f) / kRaysPerSide, 1.0f);
        field.camera.push_back({eye, normalize(target - eye)});
      }
    std::normal_distribution<float> normal;
    while (field.secondary.size() < field.camera.size()) {
      const Vector origin(kFieldSide * unit(random), kFieldSide * unit(random), 2.5f * unit(random));
      const Vector direction(normal(random), normal(random), normal(random));
      if (direction.lengthSqr() > 1e-6f) field.secondary.push_back({origin, normalize(direction)});
    }
    return field;
  }();
  return f;
}

KUtils::ThreadManager* buildThreads() {
  static KUtils::ThreadManager* threads = newThreadManager();
  return threads;
}

// The field's triangles in the static tree, or generators of its spheres, made for this side and
// its manager, in the on-demand tree.
class Side {
public:
  Side(bool onDemand, int threadCount) : manager_(threadCount) {
    server_.setParams(kParams);
    if (onDemand) {
      for (const Vector& center : field().centers) {
        generators_.push_back(std::make_unique<SphereGenerator>(center, kRadius));
        server_.addStaticGenerator(generators_.back().get(), nullptr, server_.newId());
      }
    } else {
      for (const TriangleCorners& t : field().triangles) server_.addStaticTriangle(nullptr, server_.newId(), t.c);
    }
    server_.build(threadCount, &manager_, nullptr, threadCount > 1 ? buildThreads() : nullptr);
  }
  ~Side() { server_.freeAll(); }
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  RayServer& server() { return server_; }
  KUtils::DefaultDynamicGeometryManager& manager() { return manager_; }
  const std::vector<std::unique_ptr<SphereGenerator>>& generators() const { return generators_; }

private:
  KUtils::DefaultDynamicGeometryManager manager_;
  RayServer server_;
  std::vector<std::unique_ptr<SphereGenerator>> generators_;
};

const std::vector<BenchRay>& raysNamed(const std::string& name) {
  return name == "camera" ? field().camera : field().secondary;
}

// Rays per second through a warm tree: the warm-up pass compiles what the rays reach.
void trace(benchmark::State& state, bool onDemand, const std::string& rayName, int threadCount) {
  Side side(onDemand, threadCount);
  const std::vector<BenchRay>& rays = raysNamed(rayName);
  traceAll(side.server(), threadCount, rays);
  long hits = 0;
  for (auto _ : state) hits += traceAll(side.server(), threadCount, rays);
  const double traced = static_cast<double>(state.iterations()) * static_cast<double>(rays.size());
  state.SetItemsProcessed(static_cast<int64_t>(traced));
  state.counters["hit_share"] = static_cast<double>(hits) / traced;
}

// The first pass over a fresh on-demand tree: every compile and split happens while the rays run.
void coldPass(benchmark::State& state, int threadCount) {
  const std::vector<BenchRay>& rays = field().camera;
  for (auto _ : state) {
    state.PauseTiming();
    auto side = std::make_unique<Side>(true, threadCount);
    state.ResumeTiming();
    traceAll(side->server(), threadCount, rays);
    state.PauseTiming();
    side.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rays.size()));
}

// Every generator compiled into a freshly built tree, one after another under the lock.
void compile(benchmark::State& state) {
  const int count = static_cast<int>(field().centers.size());
  for (auto _ : state) {
    state.PauseTiming();
    auto side = std::make_unique<Side>(true, 1);
    state.ResumeTiming();
    side->manager().lock(0, 0, 0);
    for (auto& generator : side->generators()) side->manager().compile(generator.get());
    side->manager().unlock(0);
    state.PauseTiming();
    side.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
  state.counters["generators"] = count;
  state.counters["ns_per_generator"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("%d generators of %d triangles each, %zu triangles; %d threads\n", kFieldSide * kFieldSide,
              2 * kSegments * (kRings - 1), field().triangles.size(), kAllThreads);
  std::vector<int> threadCounts = {1};
  if (kAllThreads > 1) threadCounts.push_back(kAllThreads);
  for (int threads : threadCounts) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    for (const std::string rays : {"camera", "secondary"})
      for (const bool onDemand : {false, true})
        benchmark::RegisterBenchmark(("trace/" + rays + (onDemand ? "/ondemand" : "/static") + suffix).c_str(), trace,
                                     onDemand, rays, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark(("first_pass/camera/ondemand" + suffix).c_str(), coldPass, threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("compile/per_generator", compile)->Unit(benchmark::kMillisecond)->UseRealTime();
  RatioReporter reporter("/ondemand/", "/static/",
                         "on-demand/static ratios of rays per second (above 1: the on-demand tree is faster)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
