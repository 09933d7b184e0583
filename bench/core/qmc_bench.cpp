// Sample positions per second: qmcValue against the plain reference of the same scrambled sequence,
// over the dimensions a camera sample and a few bounces draw.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qmcreference.h"
#include "ratioreporter.h"
#include "sobrane/qmcsampler.h"

namespace {

constexpr uint32_t indices = 1024;
constexpr int dimensions = 16;

template <typename Value>
void values(benchmark::State& state, Value value) {
  uint32_t seed = 0x1234567u;
  for (auto _ : state) {
    float sum = 0.0f;
    for (uint32_t i = 0; i < indices; i++)
      for (int d = 0; d < dimensions; d++) sum += value(i, d, seed);
    benchmark::DoNotOptimize(sum);
    seed++;
  }
  state.SetItemsProcessed(state.iterations() * indices * dimensions);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("qmcValue/kelo/", [](benchmark::State& s) { values(s, KUtils::qmcValue); });
  benchmark::RegisterBenchmark("qmcValue/reference/", [](benchmark::State& s) { values(s, qmcreference::qmcValue); });
  RatioReporter reporter("/kelo/", "/reference/", "kelo/reference ratios of qmcValue calls per second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
