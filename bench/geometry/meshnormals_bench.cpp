// The host mesh's render normals of the 1M-triangle smoothing grid.
#include "host/mesh.h"

#include <benchmark/benchmark.h>

#include "smoothinggrid.h"

namespace {

void buildNormals(benchmark::State &state) {
  Mesh m = smoothingGrid();
  for (auto _ : state) {
    m.buildNormals();
    benchmark::DoNotOptimize(m.rVerts);
  }
  state.counters["triangles"] = m.getNumFaces();
}
BENCHMARK(buildNormals)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
