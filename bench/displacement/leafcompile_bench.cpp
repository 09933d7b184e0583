// Compiles of a displaced-triangle leaf of 16 segments per edge (256 micro-triangles) under a
// constant height into a collector that only counts, against a plain loop that computes the same
// displaced grid points into an array; micro-triangles per second at one thread and at every
// thread. The ratio leaf/loop is printed at the end.
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "displacement/displacedtriangle.h"
#include "constantheight.h"
#include "displacement/displacementevaluator.h"
#include "ratioreporter.h"

using KUtils::Vector;

namespace {

constexpr int kGrid = ConstantHeight::kSegments;

class CountingCollector final : public KUtils::GeometryCollector {
public:
  int count = 0;
  void removeOwned(int, KUtils::GeometryGenerator*) override {}
  void add(int, KUtils::GeometryGenerator* primitive, KUtils::GeometryGenerator* owner, int id) override {
    primitive->owner = owner;
    primitive->id = id;
    count++;
  }
  void releasePrimitive(int, KUtils::GeometryGenerator*) override {}
  int newId() override { return 1; }
  int reserveIds(int) override { return 1; }
};

const Vector kCorners[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
const Vector kNormals[3] = {Vector(0, 0, 1), Vector(0.1f, 0, 1), Vector(0, 0.1f, 1)};

void leafCompiles(benchmark::State& state) {
  ConstantHeight evaluator;
  CountingCollector collector;
  DisplacedTriangleLeaf leaf;
  const int segments[3] = {kGrid, kGrid, kGrid};
  static constexpr float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  leaf.init(&evaluator, segments, kCorners, kNormals, identity, 0, nullptr, 1);
  for (auto _ : state) {
    leaf.compile(&collector, 0);
    leaf.releaseCompiled(&collector, 0);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kGrid * kGrid);
}

void plainLoop(benchmark::State& state) {
  ConstantHeight constant;
  // Through the interface, as the leaf asks it.
  DisplacementEvaluator* evaluator = &constant;
  benchmark::DoNotOptimize(evaluator);
  Vector points[(kGrid + 1) * (kGrid + 2) / 2];
  for (auto _ : state) {
    int n = 0;
    for (int j = 0; j <= kGrid; j++)
      for (int i = 0; i <= kGrid - j; i++) {
        const float w1 = static_cast<float>(i) / kGrid, w2 = static_cast<float>(j) / kGrid, w0 = 1.0f - w1 - w2;
        const Vector p = kCorners[0] * w0 + kCorners[1] * w1 + kCorners[2] * w2;
        Vector h;
        evaluator->evalDisplacement(&h, 0, 0, w1, w2, p);
        points[n++] = p + (kNormals[0] * w0 + kNormals[1] * w1 + kNormals[2] * w2) * h.z;
      }
    benchmark::DoNotOptimize(points);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kGrid * kGrid);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int allThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int threads : {1, allThreads}) {
    benchmark::RegisterBenchmark("grid/leaf/", leafCompiles)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("grid/loop/", plainLoop)->Threads(threads)->UseRealTime();
  }
  RatioReporter reporter("/leaf/", "/loop/", "leaf/loop ratios of micro-triangles per second (at least 0.2 wanted)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
