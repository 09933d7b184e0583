// The area light's direct light (a plane, a sphere and a textured dome at subdivs 8, 64 samples)
// against tracing the same shadow rays directly through a context spawned for them, on 256 floor
// points under a roof of 4096 small squares with gaps between them. Each iteration times the
// light over the points, then the direct tracing of the same rays, so that the ratio holds under a
// loaded machine; the report gives the light's time over the direct one (target at most 1.3) and
// the heap allocations per shading point (target 0).

#include "lights/roofscene.h"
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

using roofscene::lightHeight;
using roofscene::pointsPerSide;
using roofscene::up;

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

// The roof scene with the light in its ray server too.
class LightScene : public roofscene::RoofScene {
public:
  explicit LightScene(int type) {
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
    desc->Update(0, roofscene::WhiteLightLevel(), driver.get(), TRUE, TRUE);
    addRoof();
    desc->sampler.compileGeometry(static_cast<KUtils::KeloCore*>(driver.get()));
    finish();
  }
  ~LightScene() {
    context->releaseContext();
    context = nullptr;
    desc.reset();
    light.reset();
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

  std::unique_ptr<AreaLightDesc> desc;

private:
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
  roofscene::timeAgainstDirect(
      state, scene, "allocations_per_point", [&](int) { return scene.sample(bsdf); },
      [&](int i) { return traceDirect(scene, rays[static_cast<size_t>(i)]); });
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
