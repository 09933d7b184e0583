// The displacement function's evaluate per call, which fakes a hit in a pooled ray context of the
// render thread before it evaluates the map, against the map's EvalMono alone on a context that
// is already prepared at the same point. Prints the rate of evaluate over the plain call's, and
// the rate of 8 render threads evaluating at once over that of 1.
#include "displacement/displacementfunc.h"
#include "displacement/kelodisplacementmod.h"
#include "driver/framedata.h"
#include "driver/genthreaddata.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "geometry/displaced3dmesh.h"
#include "geometry/tests/bareinstance.h"
#include "geometry/krenderinstance.h"
#include "geometry/staticmeshinfo.h"
#include "host/mtl.h"
#include "host/noise.h"
#include "host/paramblock.h"
#include "raycast/rayserver.h"
#include "ratioreporter.h"
#include "sobrane/testing/nullprogress.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using KUtils::Vector;

// A map of the kind displacement uses: a ramp over the texture coordinates plus, with octaves
// above 0, that many octaves of solid noise at the shading point (a typical procedural height).
class WaveMap : public Texmap {
public:
  int octaves = 0;
  AColor EvalColor(ShadeContext& sc) override {
    const Point3 uvw = sc.UVW(1);
    float v = 0.5f + 0.25f * (uvw.x - uvw.y);
    const Point3 p = sc.P();
    for (int i = 0; i < octaves; i++) {
      const float scale = static_cast<float>(1 << i);
      v += 0.5f / scale * noise3(Point3(p.x * scale, p.y * scale, p.z * scale));
    }
    return AColor(v, v, v, 1.0f);
  }
};


// A sequence of threadCount render threads and a 3D-displaced mesh of one unit triangle with
// texture coordinates, displaced by a modifier with a WaveMap.
class Displacement {
public:
  explicit Displacement(int threadCount = 1) {
    registerRayServer();
    data.progress = &progress;
    data.numThreads = threadCount;
    data.params.options_displacement = 1;
    frame.imageWidth = 64;
    frame.imageHeight = 48;
    driver->beginSequence(data);
    driver->beginFrame(frame);
    mesh.setNumVerts(3);
    mesh.setVert(0, Point3(0, 0, 0));
    mesh.setVert(1, Point3(1, 0, 0));
    mesh.setVert(2, Point3(0, 1, 0));
    mesh.setNumFaces(1);
    mesh.faces[0].setVerts(0, 1, 2);
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, 3);
    mesh.mapVerts(1)[0] = Point3(0, 0, 0);
    mesh.mapVerts(1)[1] = Point3(1, 0, 0);
    mesh.mapVerts(1)[2] = Point3(0, 1, 0);
    mesh.mapFaces(1)[0].setTVerts(0, 1, 2);
    info.update(mesh);
    modifier = static_cast<KeloDisplacementMod*>(static_cast<Modifier*>(GetKeloDisplacementModDesc()->Create()));
    map = new WaveMap;
    modifier->GetParamBlock(0)->SetValue(dm_texmap, 0, map);
    renderMesh = std::make_unique<Fixed3dDisplacedMesh>(modifier);
    const KUtils::Transform identity(1);
    renderMesh->init(identity, info, nullptr, &instance, driver.get(), identity, identity);
    renderMesh->compileGeometry(driver.get());
  }
  ~Displacement() {
    renderMesh.reset();
    modifier->DeleteThis();
    driver->endFrame();
    driver->endSequence();
    withdrawRayServer();
  }

  DisplacementFunction& function() { return renderMesh->function; }
  GenThreadData& threadData() { return *static_cast<GenThreadData*>(driver->getThreadData(0)); }

  WaveMap* map = nullptr;

private:
  NullProgress progress;
  KUtils::SequenceData data;
  KUtils::FrameData frame;
  std::unique_ptr<Kelo> driver = std::make_unique<Kelo>();
  Mesh mesh;
  StaticMeshInfo info;
  BareInstance instance;
  KeloDisplacementMod* modifier = nullptr;
  std::unique_ptr<Fixed3dDisplacedMesh> renderMesh;
};

const Vector up(0.0f, 0.0f, 1.0f);
const Vector point(0.25f, 0.25f, 0.0f);

void evaluateKelo(benchmark::State& state) {
  Displacement displacement;
  displacement.map->octaves = static_cast<int>(state.range(0));
  DisplacementFunction& function = displacement.function();
  for (auto _ : state) benchmark::DoNotOptimize(function.evaluate(0, 0, 0.25f, 0.25f, point, 0.0f, up, up));
  state.SetItemsProcessed(state.iterations());
}

// The map on a context prepared once at the same point, as a material evaluates it at a hit.
void evaluatePlain(benchmark::State& state) {
  Displacement displacement;
  displacement.map->octaves = static_cast<int>(state.range(0));
  DisplacementFunction& function = displacement.function();
  // One evaluation leaves the context in the pool set up at the point: take it back as it is.
  function.evaluate(0, 0, 0.25f, 0.25f, point, 0.0f, up, up);
  RayContext* context = displacement.threadData().newContext();
  for (auto _ : state) benchmark::DoNotOptimize(displacement.map->EvalMono(*context));
  context->releaseContext();
  state.SetItemsProcessed(state.iterations());
}

// Render threads evaluating one function at once, each through its own thread's pool, as leaves
// of displaced meshes compile on every thread; items per second summed over the threads.
void evaluateThreads(benchmark::State& state) {
  static std::unique_ptr<Displacement> shared;
  if (state.thread_index() == 0) shared = std::make_unique<Displacement>(state.threads());
  for (auto _ : state)
    benchmark::DoNotOptimize(shared->function().evaluate(state.thread_index(), 0, 0.25f, 0.25f, point, 0.0f, up, up));
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) shared.reset();
}

// Octaves of noise in the map: 0 leaves the faked hit's cost alone against a map that costs
// next to nothing; 4 is a typical procedural height map.
BENCHMARK(evaluateKelo)->Name("evaluate/kelo/octaves")->Arg(0)->Arg(4);
BENCHMARK(evaluatePlain)->Name("evaluate/plain/octaves")->Arg(0)->Arg(4);
BENCHMARK(evaluateThreads)->Name("evaluate/threads")->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("/kelo/", "/plain/", "evaluate rate over the plain EvalMono rate (at least 0.25):");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  reporter.printRatios("/threads:8", "/threads:1", "evaluate on 8 threads over 1 thread:");
  benchmark::Shutdown();
  return 0;
}
