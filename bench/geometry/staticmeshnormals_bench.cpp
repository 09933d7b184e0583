// The render-time normals that StaticMeshInfo takes from the host's render normals of a
// 1M-triangle grid (the host mesh's own normals built once beforehand): 708 x 708 quads, two
// triangles each, in four smoothing groups by quadrant with one face in 64 in two neighbouring
// groups, on the calling thread and on all processors.
#include "geometry/staticmeshinfo.h"

#include <benchmark/benchmark.h>

#include <cmath>

#include "foundation/winthreadmanager.h"

namespace {

constexpr int side = 708;

Mesh grid() {
  Mesh m;
  m.setNumVerts((side + 1) * (side + 1));
  for (int j = 0; j <= side; ++j)
    for (int i = 0; i <= side; ++i)
      m.setVert(j * (side + 1) + i, Point3(static_cast<float>(i), static_cast<float>(j), std::sin(0.1f * i) * std::cos(0.13f * j)));
  m.setNumFaces(2 * side * side);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const int v = j * (side + 1) + i, f = 2 * (j * side + i);
      const DWORD group = 1u << ((i * 2 / side) + 2 * (j * 2 / side));
      m.faces[f].setVerts(v, v + 1, v + side + 2);
      m.faces[f + 1].setVerts(v, v + side + 2, v + side + 1);
      m.faces[f].setSmGroup(f % 128 == 0 ? group | (group << 1) : group);
      m.faces[f + 1].setSmGroup(group);
    }
  return m;
}

void staticMeshNormals(benchmark::State &state) {
  static KUtils::ThreadManager *threads = newThreadManager();
  Mesh m = grid();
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
