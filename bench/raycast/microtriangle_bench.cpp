// Ray tests per second of micro-triangles against the static tree's leaf test (StaticTriangle's
// watertight test) on the same triangles and rays, each ray against every triangle of a small
// patch, as a leaf of a tree would run them. The ratio micro/leaf is printed at the end.
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "ratioreporter.h"
#include "raycast/microtriangle.h"
#include "raycast/statictriangle.h"
#include "sobrane/raycastrecord.h"

using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

constexpr int kTriangles = 256;
constexpr int kRays = 1024;

// Both benchmarks read one patch, so a difference in speed cannot come from different input. It
// owns the micro-triangles through raw pointers and would delete them twice if copied, so patch()
// hands it out by reference.
struct Patch {
  std::vector<MicroTriangle*> micro;
  std::vector<StaticTriangle> leaf;
  std::vector<RaycastRecord> rays;

  Patch() {
    // The fixed seed gives the same triangles and rays on every run of the program.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int k = 0; k < kTriangles; k++) {
      const Vector centre(unit(random), unit(random), 0.1f * unit(random));
      const Vector corners[3] = {centre, centre + Vector(0.08f, 0.01f, 0.02f), centre + Vector(0.01f, 0.07f, -0.01f)};
      micro.push_back(new MicroTriangle(nullptr, k + 1, corners));
      const float flat[9] = {corners[0].x, corners[0].y, corners[0].z, corners[1].x, corners[1].y,
                             corners[1].z, corners[2].x, corners[2].y, corners[2].z};
      leaf.emplace_back(nullptr, k + 1, flat);
    }
    for (int r = 0; r < kRays; r++) {
      RaycastRecord rc{};
      // Rays start at z = 2 and fall one unit per unit of t. The triangles lie between z = -0.01
      // and 0.12, so hits come at t from 1.88 to 2.01, well inside the segment 0 to 10.
      rc.setRay(Vector(unit(random), unit(random), 2.0f), Vector(0.1f * unit(random), 0.1f * unit(random), -1.0f));
      rc.tMin = rc.segmentStart = 0.0;
      rc.tMax = rc.segmentEnd = 10.0;
      // Ids run from 1 to 256, so -1 matches no triangle.
      rc.skipId = -1;
      rays.push_back(rc);
    }
  }
  ~Patch() {
    for (MicroTriangle* triangle : micro) delete triangle;
  }
};

const Patch& patch() {
  static Patch instance;
  return instance;
}

void microTests(benchmark::State& state) {
  // A copy, because intersect takes a mutable record and the shared patch is const.
  std::vector<RaycastRecord> rays = patch().rays;
  int hits = 0;
  for (auto _ : state)
    for (RaycastRecord& rc : rays) {
      // Clears the distance left by the previous pass, so each pass starts from the same state.
      rc.hit.distance = KUtils::kNoHitDistance;
      for (MicroTriangle* triangle : patch().micro) hits += triangle->intersect(&rc);
    }
  benchmark::DoNotOptimize(hits);
  // One pass is 1024 * 256 = 262144 tests; the cast keeps the product in 64 bits, as an int would
  // overflow from 8192 passes.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRays * kTriangles);
}

void leafTests(benchmark::State& state) {
  int hits = 0;
  for (auto _ : state)
    for (const RaycastRecord& rc : patch().rays) {
      const TriangleRay ray{{rc.origin.x, rc.origin.y, rc.origin.z}, {rc.direction.x, rc.direction.y, rc.direction.z}};
      double end = rc.segmentEnd, t, u, v;
      for (const StaticTriangle& triangle : patch().leaf)
        if (triangle.hit(ray, rc.segmentStart, end, t, u, v)) {
          // Later triangles get the shortened segment: after a hit at 1.95, end is 1.95. One ray
          // can therefore add several hits.
          end = t;
          hits++;
        }
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRays * kTriangles);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("%d rays against each of %d triangles\n", kRays, kTriangles);
  // The trailing slash lets the reporter find "/micro/" and swap in "/leaf/" to reach the partner
  // run.
  benchmark::RegisterBenchmark("ray_tests/micro/", microTests);
  benchmark::RegisterBenchmark("ray_tests/leaf/", leafTests);
  RatioReporter reporter("/micro/", "/leaf/", "micro/leaf ratios of ray tests per second (above 1: micro-triangles are faster)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
