// Rays through a plane of displaced triangles as the ray server compiles them (one height
// everywhere, 16 segments per edge: each face is one leaf of 256 micro-triangles), against the same
// micro-triangles added to the static tree, rays per second: warm (every leaf the rays reach
// compiled by a first pass) and from cold (build and compiles timed with the pass). The
// displaced/static ratios are printed at the end.
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/tracerays.h"
#include "constantheight.h"
#include "displacement/displacedtriangle.h"
#include "raycast/microtriangle.h"
#include "raycast/rayserver.h"
#include "ratioreporter.h"
#include "sobrane/defaultdynamicgeometrymanager.h"

using KUtils::Vector;

namespace {

constexpr int kQuads = 8;            // quads per side of the plane, two faces each
constexpr int kRaysPerSide = 512;
const int kAllThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

// Hands every compiled child on to be compiled too, keeping the micro-triangles.
class FullCompile final : public KUtils::GeometryCollector {
public:
  std::vector<KUtils::GeometryGenerator*> generators;
  std::vector<float> corners;  // 9 floats per micro-triangle
  void removeOwned(int, KUtils::GeometryGenerator*) override {}
  void add(int, KUtils::GeometryGenerator* primitive, KUtils::GeometryGenerator* owner, int id) override {
    primitive->owner = owner;
    primitive->id = id;
    if (primitive->isGenerator()) {
      generators.push_back(primitive);
      primitive->compile(this, 0);
      return;
    }
    for (const Vector& p : static_cast<MicroTriangle*>(primitive)->p) corners.insert(corners.end(), {p.x, p.y, p.z});
  }
  void releasePrimitive(int, KUtils::GeometryGenerator*) override {}
  int newId() override { return 1; }
  int reserveIds(int) override { return 1; }
};

struct Plane {
  std::vector<std::array<Vector, 3>> faces;
  std::vector<float> triangles;
  std::vector<BenchRay> rays;
};

constexpr float kSide = 4.0f;

void initFace(DisplacedTriangle& triangle, const std::array<Vector, 3>& corners) {
  const Vector up[3] = {Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0, 1)};
  triangle.initStatic(&heights(), corners.data(), up, 0, nullptr, 1);
}

const Plane& plane() {
  static const Plane& p = [] {
    static Plane built;
    for (int y = 0; y < kQuads; y++)
      for (int x = 0; x < kQuads; x++) {
        const Vector a(x * kSide, y * kSide, 0), b((x + 1) * kSide, y * kSide, 0), c((x + 1) * kSide, (y + 1) * kSide, 0),
            d(x * kSide, (y + 1) * kSide, 0);
        built.faces.push_back({a, b, c});
        built.faces.push_back({a, c, d});
      }
    std::vector<DisplacedTriangle> triangles(built.faces.size());
    FullCompile all;
    for (size_t i = 0; i < triangles.size(); i++) {
      initFace(triangles[i], built.faces[i]);
      all.generators.push_back(&triangles[i]);
      triangles[i].compile(&all, 0);
    }
    built.triangles = all.corners;
    for (auto g = all.generators.rbegin(); g != all.generators.rend(); ++g) (*g)->releaseCompiled(&all, 0);
    built.rays = slantedRays(kQuads * kSide, kRaysPerSide);
    return std::ref(built);
  }();
  return p;
}

// The plane as displaced triangles or as static micro-triangles in a built ray server.
struct Scene {
  KUtils::DefaultDynamicGeometryManager manager;
  RayServer server;
  std::vector<DisplacedTriangle> triangles;
  Scene(bool displaced, int threadCount) : manager(threadCount), triangles(displaced ? plane().faces.size() : 0) {
    server.setParams({60, 2.0f, 0.0f});
    for (size_t i = 0; i < triangles.size(); i++) {
      initFace(triangles[i], plane().faces[i]);
      server.addStaticGenerator(&triangles[i], nullptr, server.newId());
    }
    if (!displaced)
      for (size_t t = 0; t < plane().triangles.size(); t += 9)
        server.addStaticTriangle(nullptr, server.newId(), &plane().triangles[t]);
    server.build(threadCount, &manager, nullptr, nullptr);
  }
  ~Scene() {
    manager.releaseAll(0);
    server.freeAll();
  }
};

void warm(benchmark::State& state, bool displaced, int threadCount) {
  Scene scene(displaced, threadCount);
  const std::vector<BenchRay>& rays = plane().rays;
  traceAll(scene.server, threadCount, rays);
  long hits = 0;
  for (auto _ : state) hits += traceAll(scene.server, threadCount, rays);
  const double traced = static_cast<double>(state.iterations()) * static_cast<double>(rays.size());
  state.SetItemsProcessed(static_cast<int64_t>(traced));
  state.counters["hit_share"] = static_cast<double>(hits) / traced;
}

// Each pass builds the scene anew, so every compile (or the static tree's build) is timed.
void cold(benchmark::State& state, bool displaced, int threadCount) {
  const std::vector<BenchRay>& rays = plane().rays;
  for (auto _ : state) {
    Scene scene(displaced, threadCount);
    benchmark::DoNotOptimize(traceAll(scene.server, threadCount, rays));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rays.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("%zu faces, %zu micro-triangles traced\n", plane().faces.size(), plane().triangles.size() / 9);
  std::vector<int> threadCounts = {1};
  if (kAllThreads > 1) threadCounts.push_back(kAllThreads);
  for (int threads : threadCounts)
    for (const char* kind : {"warm", "cold"}) {
      const std::string suffix = std::string(kind) + "/threads:" + std::to_string(threads);
      auto run = kind[0] == 'w' ? warm : cold;
      benchmark::RegisterBenchmark(("trace/displaced/" + suffix).c_str(), run, true, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("trace/static/" + suffix).c_str(), run, false, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  RatioReporter reporter("/displaced/", "/static/", "displaced/static ratios of rays per second (at least 0.25 wanted)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
