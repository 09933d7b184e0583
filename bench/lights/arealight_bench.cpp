// The area light's direct light (a plane, a sphere and a textured dome at subdivs 8, 64 samples)
// against tracing the same shadow rays directly through a context spawned for them, on 256 floor
// points under a roof of 4096 small squares with gaps between them. Each iteration times the
// light over the points, then the direct tracing of the same rays, so that the ratio holds under a
// loaded machine; the report gives the light's time over the direct one (target at most 1.3) and
// the heap allocations per shading point (target 0).

#include "common/allocationcount.h"
#include "driver/diffusebsdf.h"
#include "driver/framedata.h"
#include "driver/genthreaddata.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "host/classdesc.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "host/paramblock.h"
#include "lights/arealightdesc.h"
#include "lights/kelolight.h"
#include "lights/tests/observingbsdf.h"
#include "raycast/rayserver.h"
#include "sobrane/bsdfsampler.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/raycaster.h"
#include "sobrane/testing/nullprogress.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using CoreColor = KUtils::Color;
using KUtils::Vector;

constexpr int pointsPerSide = 16;
constexpr int roofSquares = 64;
constexpr float lightHeight = 20.0f;
const Vector up(0.0f, 0.0f, 1.0f);

class LightLevel : public RendContext {
public:
  Color GlobalLightLevel() const override { return Color(1.0f, 1.0f, 1.0f); }
};

// A sky that brightens towards one side: the dome's texture.
class GradientSky : public Texmap {
public:
  AColor EvalColor(ShadeContext& sc) override {
    const Point3 v = sc.V();
    const float k = 0.2f + std::max(0.0f, v.x) * 4.0f;
    return AColor(k, k * 0.9f, k * 0.8f, 1.0f);
  }
};

struct LightDeleter {
  void operator()(KeloLight* light) const { light->DeleteThis(); }
};

// A one-thread sequence with the roof and the light in its ray server and a context on the floor.
class LightScene {
public:
  explicit LightScene(int type) {
    registerRayServer();
    data.progress = &progress;
    data.numThreads = 1;
    data.params.options_shadows = 1;
    frame.imageWidth = 64;
    frame.imageHeight = 48;
    driver->beginSequence(data);
    driver->beginFrame(frame);
    light.reset(static_cast<KeloLight*>(GetKeloLightDesc()->Create(FALSE)));
    IParamBlock2* pb = light->pblock;
    pb->SetValue(light_type, 0, type);
    pb->SetValue(light_size0, 0, 5.0f);
    pb->SetValue(light_size1, 0, 5.0f);
    pb->SetValue(light_subdivs, 0, 8);
    pb->SetValue(light_multiplier, 0, 1.0f);
    if (type == lightDome) {
      pb->SetValue(light_texmap, 0, new GradientSky);
      pb->SetValue(light_texmap_resolution, 0, 64);
    }
    node.SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, lightHeight)));
    desc = std::make_unique<AreaLightDesc>(&node, light.get());
    desc->Update(0, LightLevel(), driver.get(), TRUE, TRUE);
    KUtils::RayServerInterface* server = data.rayServer;
    const float cell = 40.0f / roofSquares, square = 0.7f * cell;
    for (int i = 0; i < roofSquares; i++)
      for (int j = 0; j < roofSquares; j++) {
        const float x0 = -20.0f + i * cell, y0 = -20.0f + j * cell, x1 = x0 + square, y1 = y0 + square;
        const float a[9] = {x0, y0, 5.0f, x1, y0, 5.0f, x1, y1, 5.0f};
        const float b[9] = {x0, y0, 5.0f, x1, y1, 5.0f, x0, y1, 5.0f};
        server->addStaticTriangle(nullptr, server->newId(), a);
        server->addStaticTriangle(nullptr, server->newId(), b);
      }
    desc->sampler.compileGeometry(static_cast<KUtils::KeloCore*>(driver.get()));
    server->build(1, nullptr, nullptr, nullptr);
    context = static_cast<GenThreadData*>(driver->getThreadData(0))->newContext();
    context->hitFound = 1;
    context->hit.normal = context->hit.geomNormal = up;
    context->viewDir = -up;
  }
  ~LightScene() {
    context->releaseContext();
    desc.reset();
    light.reset();
    driver->endFrame();
    driver->endSequence();
    withdrawRayServer();
  }
  void at(int i) {
    const float step = 30.0f / pointsPerSide;
    context->hit.point = Vector(-15.0f + (i % pointsPerSide + 0.5f) * step, -15.0f + (i / pointsPerSide + 0.5f) * step, 0.0f);
    context->qmcIndex = static_cast<uint32_t>(i);
  }
  CoreColor sample(KUtils::BSDFSampler& bsdf) {
    CoreColor out;
    return desc->sampler.sampleDirectLight(out, *context, &bsdf, nullptr);
  }
  // How far a shadow ray from origin along d reaches: to the light's surface, or without end.
  double extent(const Vector& origin, const Vector& d) const {
    const AreaLightSample& s = desc->samples[0];
    if (desc->type == lightPlane) return (lightHeight - origin.z) / d.z;
    if (desc->type == lightDome) return 1e18;
    const Vector o = origin - s.centre;
    const double b = d * o, c = o.lengthSqr() - s.size[0] * s.size[0];
    return -b - std::sqrt(std::max(0.0, b * b - c));
  }

  RayContext* context = nullptr;
  std::unique_ptr<AreaLightDesc> desc;
  KUtils::SequenceData data;

private:
  NullProgress progress;
  KUtils::FrameData frame;
  std::unique_ptr<Kelo> driver = std::make_unique<Kelo>();
  INode node{"area"};
  std::unique_ptr<KeloLight, LightDeleter> light;
};

// The direct side: one spawned shadow context per point, each recorded ray traced on it.
float traceDirect(LightScene& scene, const std::vector<Vector>& directions) {
  RayContext& context = *scene.context;
  RayContext* ray = context.newSpawnContext(2, CoreColor(1.0f, 1.0f, 1.0f), KUtils::rayFlagShadow, up);
  ray->lightSample = 1;
  ray->setCurrentLight(static_cast<ObjLightDesc*>(scene.desc.get()));
  const Vector origin = context.hit.point + up * scene.desc->shadowBias;
  float through = 0.0f;
  for (const Vector& d : directions) {
    ray->skipId = context.hitId;
    ray->traceUnitRay(KUtils::Ray(origin, d), 0.0, scene.extent(origin, d));
    through += 1.0f - ray->tracedAlpha.r;
  }
  ray->releaseContext();
  return through;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void directLight(benchmark::State& state, int type) {
  LightScene scene(type);
  const int points = pointsPerSide * pointsPerSide;
  std::vector<std::vector<Vector>> rays(static_cast<size_t>(points));
  ObservingBSDF recording(*scene.context);
  // One pass that records the rays, which also grows the thread's context pool.
  for (int i = 0; i < points; i++) {
    scene.at(i);
    recording.directions = &rays[static_cast<size_t>(i)];
    scene.sample(recording);
  }
  DiffuseBSDF bsdf(*scene.context);
  double lightSeconds = 0.0, directSeconds = 0.0;
  long queries = 0;
  for (auto _ : state) {
    benchalloc::counting = true;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < points; i++) {
      scene.at(i);
      benchmark::DoNotOptimize(scene.sample(bsdf));
    }
    const double seconds = secondsSince(start);
    benchalloc::counting = false;
    queries += points;
    state.SetIterationTime(seconds);
    lightSeconds += seconds;
    start = Clock::now();
    for (int i = 0; i < points; i++) {
      scene.at(i);
      benchmark::DoNotOptimize(traceDirect(scene, rays[static_cast<size_t>(i)]));
    }
    directSeconds += secondsSince(start);
  }
  state.SetItemsProcessed(queries);
  state.counters["allocations_per_point"] = static_cast<double>(benchalloc::allocations.exchange(0)) / queries;
  state.counters["time_vs_direct"] = lightSeconds / directSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("sampleDirectLight/plane", directLight, int(lightPlane))->UseManualTime();
  benchmark::RegisterBenchmark("sampleDirectLight/sphere", directLight, int(lightSphere))->UseManualTime();
  benchmark::RegisterBenchmark("sampleDirectLight/texturedDome", directLight, int(lightDome))->UseManualTime();
  // Each row's counters: time_vs_direct (target at most 1.3) and allocations_per_point (target 0).
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
