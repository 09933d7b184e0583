// Camera hits shaded by an opaque Blinn KeloMtl (diffuse 0.5, no reflection, GI off) under one
// omni light without shadows, against the host's standard material of the same diffuse colour on
// the same hits and light. The two materials sit on two planes side by side in one sequence; each
// iteration traces the same 256 camera rays down onto either plane, so both sides pay the same
// intersection and instance costs. Prints our rate over the standard material's (target at least
// 0.5) and the heap allocations per hit after a warm-up pass (target 0).

#include "common/allocationcount.h"
#include "driver/framedata.h"
#include "driver/genthreaddata.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "host/genlight.h"
#include "host/paramblock.h"
#include "host/primitives.h"
#include "host/scene.h"
#include "host/stdmat.h"
#include "host/triobject.h"
#include "materials/kelomtl.h"
#include "materials/kelomtlparams.h"
#include "raycast/rayserver.h"
#include "ratioreporter.h"
#include "sobrane/testing/nullprogress.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using CoreColor = KUtils::Color;
using KUtils::Vector;

constexpr int raysPerSide = 16;

// Two 20 x 20 planes at z = 0, KeloMtl centred on x = -15 and the standard material on x = 15,
// under an omni light 30 above the origin.
class ShadingScene {
public:
  ShadingScene() {
    registerRayServer();
    auto *kelo = new KeloMtl();
    IParamBlock2 *basic = kelo->GetParamBlockByID(kelomtl::basicBlockId);
    basic->SetValue(kelomtl::diffuse, 0, Color(0.5f, 0.5f, 0.5f));
    basic->SetValue(kelomtl::reflection, 0, Color(0.0f, 0.0f, 0.0f));
    kelo->GetParamBlockByID(kelomtl::brdfBlockId)->SetValue(kelomtl::brdf_type, 0, 1);
    auto *standard = new StdMat2();
    standard->SetDiffuse(Color(0.5f, 0.5f, 0.5f), 0);
    place(scene.CreateObjectNode(CreatePlaneObject(20.0f, 20.0f), "kelo"), Point3(-15.0f, 0.0f, 0.0f))->SetMtl(kelo);
    place(scene.CreateObjectNode(CreatePlaneObject(20.0f, 20.0f), "standard"), Point3(15.0f, 0.0f, 0.0f))
        ->SetMtl(standard);
    auto *omni = new GenLight(OMNI_LGT);
    omni->SetShadow(FALSE);
    place(scene.CreateObjectNode(omni, "omni"), Point3(0.0f, 0.0f, 30.0f));

    data.progress = &progress;
    data.numThreads = 1;
    data.sceneRoot = scene.GetRootNode();
    data.params.options_lights = 1;
    data.params.options_shadows = 0;
    data.params.gi_on = 0;
    data.params.options_reflectionRefraction = 0;
    frame.imageWidth = 64;
    frame.imageHeight = 48;
    driver->beginSequence(data);
    driver->beginFrame(frame);
    // What the core does before the frame's first bucket.
    driver->prepareFrame();
    data.rayServer->build(1, nullptr, nullptr, nullptr);
    data.lightSampling->setRenderer(driver.get());
    context = static_cast<GenThreadData *>(driver->getThreadData(0))->newContext();
  }
  ~ShadingScene() {
    context->releaseContext();
    driver->finishFrame();
    driver->endFrame();
    driver->endSequence();
    withdrawRayServer();
  }

  // Traces the camera rays onto the plane centred on x = centreX; the sum of the colours seen.
  float shadeHits(float centreX) {
    float sum = 0.0f;
    for (int i = 0; i < raysPerSide * raysPerSide; i++) {
      const float x = centreX - 8.0f + 16.0f * (i % raysPerSide + 0.5f) / raysPerSide;
      const float y = -8.0f + 16.0f * (i / raysPerSide + 0.5f) / raysPerSide;
      context->clear(0, KUtils::rayFlagCamera, nullptr, 0);
      context->setRay(0.0, 0.0, KUtils::Ray(Vector(x, y, 10.0f), Vector(0.0f, 0.0f, -1.0f)), 0.0f, 0.0f, 1e18f,
                      nullptr, CoreColor(1.0f, 1.0f, 1.0f));
      sum += context->traceCurrentRay().r;
    }
    return sum;
  }

private:
  static INode *place(INode *node, const Point3 &position) {
    Matrix3 tm(TRUE);
    tm.SetTrans(position);
    node->SetNodeTM(0, tm);
    return node;
  }

  HostScene scene;
  NullProgress progress;
  KUtils::SequenceData data;
  KUtils::FrameData frame;
  std::unique_ptr<Kelo> driver = std::make_unique<Kelo>();

public:
  RayContext *context = nullptr;
};

void shade(benchmark::State &state, float centreX) {
  ShadingScene scene;
  // Warm-up: the context pools and caches grow to what a hit needs.
  const float lit = scene.shadeHits(centreX);
  const int hits = raysPerSide * raysPerSide;
  for (auto _ : state) {
    benchalloc::counting = true;
    benchmark::DoNotOptimize(scene.shadeHits(centreX));
    benchalloc::counting = false;
  }
  state.SetItemsProcessed(state.iterations() * hits);
  state.counters["allocations_per_hit"] =
      static_cast<double>(benchalloc::allocations.exchange(0)) / static_cast<double>(state.iterations() * hits);
  state.counters["mean_red"] = lit / hits;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("shade/kelomtl/blinn", shade, -15.0f);
  benchmark::RegisterBenchmark("shade/stdmat/blinn", shade, 15.0f);
  RatioReporter reporter("/kelomtl/", "/stdmat/", "KeloMtl hits per second over the standard material's (target >= 0.5)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
