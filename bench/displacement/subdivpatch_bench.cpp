// Subdivision patches as the ray server uses them. Compiles: a triangle patch of depth 4 (256
// micro-triangles) under a constant height against a displaced-triangle leaf of 16 segments per
// edge (256 micro-triangles) under the same height, micro-triangles per second. Rays: a wavy grid
// of quad patches traced through the ray server once every patch is compiled, against the same
// micro-triangles added to the static tree, rays per second. Both ratios are printed at the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "constantheight.h"
#include "displacement/displacedtriangle.h"
#include "displacement/displacementevaluator.h"
#include "displacement/subdivpatch.h"
#include "raycast/rayserver.h"
#include "common/tracerays.h"
#include "ratioreporter.h"
#include "sobrane/defaultdynamicgeometrymanager.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"
#include "subdivtestnets.h"

using KUtils::Vector;

namespace {

// Both compile benchmarks take their segment count from here and credit its square, so their rates
// compare equal amounts of work.
constexpr int kLeafGrid = ConstantHeight::kSegments;
// 17 vertices make 16 quads per side, so 256 patches and 256 * 512 = 131072 micro-triangles.
constexpr int kGridSide = 17;       // vertices per side of the traced net
constexpr int kPatchSegments = 16;  // depth 4: 512 micro-triangles per quad patch
constexpr int kRaysPerSide = 512;
// hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
const int kAllThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

// Keeps pointers to what a compile adds, without owning it. They are meant to be read before the
// patch releases its compile. Every id is 1, so ids cannot tell primitives apart here.
class CountingCollector final : public KUtils::GeometryCollector {
public:
  std::vector<KUtils::GeometryGenerator*> added;
  void removeOwned(int, KUtils::GeometryGenerator*) override {}
  void add(int, KUtils::GeometryGenerator* primitive, KUtils::GeometryGenerator* owner, int id) override {
    primitive->owner = owner;
    primitive->id = id;
    added.push_back(primitive);
  }
  void releasePrimitive(int, KUtils::GeometryGenerator*) override {}
  int newId() override { return 1; }
  int reserveIds(int) override { return 1; }
};

void patchCompiles(benchmark::State& state) {
  // Built once, on the first call. std::ref makes the lambda return a reference to the static
  // mesh; returning the mesh by name would deduce a value and copy it.
  static const SubdivMesh& net = [] {
    static SubdivMesh mesh;
    subdivtest::buildNet(subdivtest::octahedron(), mesh);
    return std::ref(mesh);
  }();
  SubdivPatch patch;
  const int segments[4] = {kLeafGrid, kLeafGrid, kLeafGrid, kLeafGrid};
  // A triangle patch still gets the array of four segment counts that quads use.
  patch.init(false, segments, net, 0, &heights(), 0, nullptr, 1, nullptr, 0.0f, 0.0f);
  CountingCollector collector;
  // Room for more than the 256 micro-triangles of one compile, so the vector does not reallocate
  // inside the timed loop.
  collector.added.reserve(1024);
  for (auto _ : state) {
    patch.compile(&collector, 0);
    patch.releaseCompiled(&collector, 0);
    // Drops the pointers of the released compile but keeps the capacity for the next one.
    collector.added.clear();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLeafGrid * kLeafGrid);
}

void leafCompiles(benchmark::State& state) {
  const Vector corners[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
  // Parallel normals on a flat triangle, and the same height object as the patch benchmark uses.
  const Vector normals[3] = {Vector(0, 0, 1), Vector(0, 0, 1), Vector(0, 0, 1)};
  static constexpr float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int segments[3] = {kLeafGrid, kLeafGrid, kLeafGrid};
  DisplacedTriangleLeaf leaf;
  leaf.init(&heights(), segments, corners, normals, identity, 0, nullptr, 1);
  CountingCollector collector;
  collector.added.reserve(1024);
  for (auto _ : state) {
    leaf.compile(&collector, 0);
    leaf.releaseCompiled(&collector, 0);
    collector.added.clear();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLeafGrid * kLeafGrid);
}

// The wavy quad grid and the rays from a camera above it at a slant.
struct Surface {
  // Patches in trace are set up from this net, so it lives in a static that outlasts every run.
  SubdivMesh net;
  std::vector<SubdivPatchRef> patches;
  std::vector<float> triangles;  // every micro-triangle's corners, 9 floats each
  std::vector<BenchRay> rays;
};

// Compiles every patch once through a plain collector and copies the corners out, so the static
// variant traces the very micro-triangles the patches produce. main calls this before any
// benchmark, so no run pays for it.
const Surface& surface() {
  static const Surface& s = [] {
    static Surface built;
    subdivtest::NetSpec spec = subdivtest::quadGrid(kGridSide, kGridSide);
    // The wave has to be in the positions before buildNet takes the spec.
    for (Vector& p : spec.positions) p.z = 0.5f * std::sin(0.7f * p.x) * std::cos(0.5f * p.y);
    subdivtest::buildNet(spec, built.net);
    built.patches = built.net.listPatches();
    // Created at full size, so no patch moves after its init and compile.
    std::vector<SubdivPatch> compiled(built.patches.size());
    CountingCollector collector;
    for (size_t i = 0; i < compiled.size(); i++) {
      const int segments[4] = {kPatchSegments, kPatchSegments, kPatchSegments, kPatchSegments};
      compiled[i].init(built.patches[i].isQuad, segments, built.net, built.patches[i].index, &heights(), 0, nullptr, 1,
                       nullptr, 0.0f, 0.0f);
      compiled[i].compile(&collector, 0);
    }
    // The cast relies on the patches adding nothing but micro-triangles. Corners are copied as
    // values here because the release below ends the use of these pointers.
    for (KUtils::GeometryGenerator* g : collector.added)
      for (const Vector& p : static_cast<MicroTriangle*>(g)->p)
        built.triangles.insert(built.triangles.end(), {p.x, p.y, p.z});
    for (SubdivPatch& patch : compiled) patch.releaseCompiled(&collector, 0);
    built.rays = slantedRays(static_cast<float>(kGridSide - 1), kRaysPerSide);
    return std::ref(built);
  }();
  return s;
}

// Rays per second through a warm tree of the patches (the warm-up pass compiles what the rays
// reach) or of their micro-triangles as static triangles.
void trace(benchmark::State& state, bool patches, int threadCount) {
  // The thread count goes to the build and to traceAll, not to the benchmark library, so the loop
  // itself runs on one benchmark thread.
  const Surface& s = surface();
  KUtils::DefaultDynamicGeometryManager manager(threadCount);
  RayServer server;
  server.setParams({60, 2.0f, 0.0f});
  // Sized once because the server is given the elements' addresses, and growing the vector would
  // move them. It stays empty in the static variant.
  std::vector<SubdivPatch> generators(patches ? s.patches.size() : 0);
  for (size_t i = 0; i < generators.size(); i++) {
    const int segments[4] = {kPatchSegments, kPatchSegments, kPatchSegments, kPatchSegments};
    generators[i].init(s.patches[i].isQuad, segments, s.net, s.patches[i].index, &heights(), 0, nullptr, 1, nullptr,
                       0.0f, 0.0f);
    server.addStaticGenerator(&generators[i], nullptr, server.newId());
  }
  if (!patches)
    for (size_t t = 0; t < s.triangles.size(); t += 9)
      server.addStaticTriangle(nullptr, server.newId(), &s.triangles[t]);
  server.build(threadCount, &manager, nullptr, nullptr);
  // Untimed first pass over the same rays: patches compile when rays reach them, and without it
  // the first iteration would measure those compiles as well.
  traceAll(server, threadCount, s.rays);
  long hits = 0;
  for (auto _ : state) hits += traceAll(server, threadCount, s.rays);
  const double traced = static_cast<double>(state.iterations()) * static_cast<double>(s.rays.size());
  state.SetItemsProcessed(static_cast<int64_t>(traced));
  // Hits of the timed passes over the rays of those passes, warm-up left out. Comparing it between
  // the patch and static runs shows whether both trace the same surface.
  state.counters["hit_share"] = static_cast<double>(hits) / traced;
  // Both calls come before the function returns, while the generators still exist. Being declared
  // last, the vector is destroyed ahead of the server and the manager.
  manager.releaseAll(0);
  server.freeAll();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The first use of surface(), which builds it here.
  std::printf("%zu patches, %zu micro-triangles traced\n", surface().patches.size(), surface().triangles.size() / 9);
  benchmark::RegisterBenchmark("compile/patch/", patchCompiles)->UseRealTime();
  benchmark::RegisterBenchmark("compile/leaf/", leafCompiles)->UseRealTime();
  std::vector<int> threadCounts = {1};
  // With a single hardware thread the second entry would register the same benchmarks twice.
  if (kAllThreads > 1) threadCounts.push_back(kAllThreads);
  for (int threads : threadCounts) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    benchmark::RegisterBenchmark(("trace/patch/" + suffix).c_str(), trace, true, threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("trace/static/" + suffix).c_str(), trace, false, threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  RatioReporter reporter("/patch/", "/leaf/",
                         "patch/leaf ratio of micro-triangles compiled per second (at least 0.1 wanted)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  // A second table from the same run. Both kinds of benchmark have /patch/ in their names, but
  // /leaf/ occurs only among the compiles and /static/ only among the traces.
  reporter.printRatios("/patch/", "/static/", "patch/static ratios of rays per second (at least 0.25 wanted)");
  benchmark::Shutdown();
  return 0;
}
