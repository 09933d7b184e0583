// The render-time normals that StaticMeshInfo takes from the host's render normals of the 1M-triangle
// smoothing grid (the host mesh's own normals built once beforehand), on the calling thread and on all
// processors.
#include "geometry/staticmeshinfo.h"

#include <benchmark/benchmark.h>

#include "foundation/winthreadmanager.h"
#include "smoothinggrid.h"

namespace {

void staticMeshNormals(benchmark::State &state) {
  static KUtils::ThreadManager *threads = newThreadManager();
  Mesh m = smoothingGrid();
  StaticMeshInfo info;
  info.update(m);
  for (auto _ : state) {
    info.buildNormals(nullptr, state.range(0) ? threads : nullptr);
    benchmark::DoNotOptimize(info.normals.data());
  }
  state.counters["triangles"] = m.getNumFaces();
}
BENCHMARK(staticMeshNormals)->ArgName("threaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
