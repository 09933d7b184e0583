// Rays per second through a plane displaced in 2D mapping (two landscape faces over a height grid
// of 256 x 256 cells) against the same piecewise-planar surface as 2 x 256^2 static triangles in
// the ray server's static tree, with the bytes each side holds; and the grid's sampling on every
// processor against one thread. The ratios landscape/static and threads:all/threads:1 are printed
// at the end.
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>

#include "common/heapinuse.h"
#include "displacement/displacementtexsampler.h"
#include "displacement/landscapegrid.h"
#include "displacement/landscapetriangle.h"
#include "foundation/winthreadmanager.h"
#include "ratioreporter.h"
#include "raycast/rayserver.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"

using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// Grid points per side, one more than the 256 cells between them.
constexpr int kResolution = 257;
constexpr float kSize = 100.0f;  // world size of the plane and of its one texture tile
constexpr int kRays = 4096;

// Rolling hills of twelve octaves: about as costly per look-up as a procedural terrain map, so the
// sampling's share outweighs handing the rows out.
class HillSampler : public DisplacementTexSampler {
public:
  float evaluate(float u, float v) override {
    // The amplitudes 0.25, 0.125, ... add up to less than 0.5, so the result stays between 0 and
    // 1. No member is read or written, so sampling threads can share one sampler.
    float value = 0.5f, scale = 0.25f;
    for (int octave = 1; octave <= 12; octave++, scale *= 0.5f)
      value += scale * std::sin(6.2831853f * octave * u) * std::cos(6.2831853f * octave * (v + 0.1f * octave));
    return value;
  }
};

// Processor time summed over all threads of the process: 8 threads busy for 5 ms each add 40 ms.
double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

KUtils::ThreadManager* threads() {
  static KUtils::ThreadManager* manager = newThreadManager();
  return manager;
}

struct Terrain {
  HillSampler sampler;
  LandscapeGrid grid;
  LandscapeTriangle faces[2];
  size_t landscapeBytes = 0, staticBytes = 0;
  RayServer server;
  std::vector<RaycastRecord> rays;

  // Each byte count is the growth of heapInUse over one side's construction, so the order matters:
  // the grid is finished before the server is filled, and the rays are made after the second
  // reading, so they count for neither side.
  Terrain() {
    const size_t before = heapInUse();
    LandscapeSettings settings;
    settings.sampler = &sampler;
    settings.resolution = kResolution;
    settings.amount = 10.0f;
    grid.init(settings, nullptr, threads());
    grid.root = grid.buildTree(0, 0, grid.size, grid.size, 1, nullptr);
    // The faces share the diagonal from (1, 0) to (0, 1), the same way the static triangles split
    // each cell.
    const float u[2][3] = {{0, 1, 0}, {1, 1, 0}}, v[2][3] = {{0, 0, 1}, {0, 1, 1}};
    for (int f = 0; f < 2; f++) {
      LandscapeTriangle& t = faces[f];
      for (int k = 0; k < 3; k++) {
        // Position is kSize times the texture coordinate, so one tile covers the plane once, and
        // the tangents, the change of position per unit of u or v, are kSize long.
        t.corners[k] = Vector(kSize * u[f][k], kSize * v[f][k], 0.0f);
        t.normals[k] = Vector(0.0f, 0.0f, 1.0f);
        t.footprint.texU[k] = u[f][k];
        t.footprint.texV[k] = v[f][k];
        t.footprint.tangentU[k] = Vector(kSize, 0.0f, 0.0f);
        t.footprint.tangentV[k] = Vector(0.0f, kSize, 0.0f);
      }
      // Comes after the grid is sampled and this face's texture corners are set, as the bounds are
      // taken from both.
      t.footprint.computeHeightBounds(grid);
    }
    landscapeBytes = heapInUse() - before;

    const size_t serverBefore = heapInUse();
    server.setParams(KUtils::RayCasterParams{60, 2.0f, 0.0f});
    const int n = grid.size;
    // Valid for i and j from 0 to n inclusive: i = 256 gives x = 100, the far edge. The heights
    // come from the landscape's own grid, so both sides trace the same surface.
    auto at = [&](int i, int j) { return Vector(kSize * i / n, kSize * j / n, grid.height(i, j)); };
    auto add = [&](const Vector& a, const Vector& b, const Vector& c) {
      const float corners[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
      server.addStaticTriangle(nullptr, server.newId(), corners);
    };
    // Two triangles per cell, 2 x 256 x 256 = 131072 in all.
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) {
        add(at(x, y), at(x + 1, y), at(x, y + 1));
        add(at(x + 1, y + 1), at(x, y + 1), at(x + 1, y));
      }
    server.build(1, nullptr, nullptr, nullptr);
    staticBytes = heapInUse() - serverBefore;

    std::mt19937 random(11);
    // Falling from z = 30 to 0, a slope of 0.6 drifts 18 along an axis, more than the margin of 5,
    // so a ray that starts near the edge can leave the plane.
    std::uniform_real_distribution<float> across(5.0f, kSize - 5.0f), slope(-0.6f, 0.6f);
    for (int r = 0; r < kRays; r++) {
      RaycastRecord rc{};
      rc.setRay(Vector(across(random), across(random), 30.0f), normalize(Vector(slope(random), slope(random), -1.0f)));
      rays.push_back(rc);
    }
  }
};

// Built on the first call, ahead of the caller's timed loop, and then shared, so repeated runs of
// either ray benchmark neither rebuild it nor change its rays.
Terrain& terrain() {
  static Terrain instance;
  return instance;
}

// Records are reused on every pass, so the range and hit left by the last trace must be cleared or
// they would affect the next one. The origin and direction set by setRay stay.
void reset(RaycastRecord& rc) {
  rc.tMin = 0.0;
  rc.tMax = 1e30;
  rc.hit.distance = KUtils::kNoHitDistance;
  rc.hit.primitive = nullptr;
  rc.skipId = 0;
  rc.skipOwner = nullptr;
  rc.threadIndex = 0;
  rc.time = 0.0f;
}

class FirstHit : public KUtils::HitReceiver {
public:
  int report(RaycastRecord&, int, int) override { return 0; }
};

void raysLandscape(benchmark::State& state) {
  Terrain& t = terrain();
  std::vector<RaycastRecord> rays = t.rays;
  long hits = 0;
  for (auto _ : state)
    for (RaycastRecord& rc : rays) {
      reset(rc);
      // The faces are called directly, without a server. The bitwise | does not short-circuit, so
      // both are tested for every ray, and the nearest hit may lie on either.
      hits += t.faces[0].intersect(&rc) | t.faces[1].intersect(&rc);
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRays);
  state.counters["bytes"] = static_cast<double>(t.landscapeBytes);
}

void raysStatic(benchmark::State& state) {
  Terrain& t = terrain();
  std::vector<RaycastRecord> rays = t.rays;
  long hits = 0;
  FirstHit receiver;
  for (auto _ : state)
    for (RaycastRecord& rc : rays) {
      reset(rc);
      hits += t.server.intersect(rc, 0, &receiver, 0.0);
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRays);
  state.counters["bytes"] = static_cast<double>(t.staticBytes);
}

void sampling(benchmark::State& state, int threadCount) {
  HillSampler sampler;
  LandscapeGrid grid;
  grid.sampleThreads = threadCount;
  LandscapeSettings settings;
  settings.sampler = &sampler;
  settings.resolution = 1025;
  // Read after the setup, so that only the repeated init calls are counted.
  const double cpuBefore = processSeconds();
  for (auto _ : state) grid.init(settings, nullptr, threads());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024);
  // The processor time of every thread per grid: near the one-thread figure when the parts add no
  // work of their own, whatever share of the machine other programs leave.
  state.counters["process_cpu_ms"] = 1e3 * (processSeconds() - cpuBefore) / static_cast<double>(state.iterations());
}

}  // namespace

// This name and the next differ only in the middle part, which main gives the reporter to pair
// them.
BENCHMARK(raysLandscape)->Name("rays/landscape/plane")->Unit(benchmark::kMicrosecond);
BENCHMARK(raysStatic)->Name("rays/static/plane")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // The "/grid" ending closes the thread count with a slash, so "/threads:1/" cannot match
  // "/threads:16/". Real time is used because work done on other threads would not show in the
  // main thread's processor time.
  for (int threadCount : {1, all})
    benchmark::RegisterBenchmark(("sampling/threads:" + std::to_string(threadCount) + "/grid").c_str(), sampling,
                                 threadCount)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("/landscape/", "/static/", "Rays per second, landscape over static triangles (at least 0.1):");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  // A second table from the same run. With 8 processors, 0.7 of 8 asks for a speed-up of 5.6.
  reporter.printRatios("/threads:" + std::to_string(all) + "/", "/threads:1/",
                       "Sampling speed-up on " + std::to_string(all) + " threads (at least 0.7 of " +
                           std::to_string(all) + "):");
  benchmark::Shutdown();
  return 0;
}
