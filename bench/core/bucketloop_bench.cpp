// Samples per second of the core's bucket loop with a trivial shader (a sphere shaded by its
// normal), at one thread and at every processor, and the loop's own share of the time: the
// bucket loop's time less the time of tracing the same camera samples in a plain loop, over the
// bucket loop's time. The plain loop reuses one context; the bucket loop adds the pixel sampling,
// channel accumulation, fragments, region buffers and callbacks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "coretestscene.h"
#include "sobrane/kelocontext.h"
#include "sobrane/pixelsampler.h"
#include "sobrane/qmcsampler.h"

using namespace coretest;

namespace {

constexpr int imageSize = 256;

SphereScene* makeScene(int threads) {
  auto* scene = new SphereScene(threads, imageSize);
  scene->data.params.fixedRate_subdivs = 2;
  scene->data.params.system_region_x = scene->data.params.system_region_y = 32;
  return scene;
}

// The same camera samples as the bucket loop, traced one after another on this thread.
double plainTraceSeconds(SphereScene& scene) {
  TestRenderer& renderer = scene.renderer;
  renderer.beginFrame(scene.frame);
  KeloSequenceData& data = scene.data;
  data.rayServer->freeAll();
  data.rayServer->setParams({40, 2.0f, 0.0f});
  renderer.prepareFrame();
  data.rayServer->build(1, nullptr, nullptr, nullptr);
  PixelSamplerSettings settings = PixelSamplerSettings::fromParams(data.params, nullptr);
  KeloContext* context = renderer.getThreadData(0)->newContext();
  auto start = std::chrono::steady_clock::now();
  for (int y = 0; y < imageSize; y++)
    for (int x = 0; x < imageSize; x++) {
      uint32_t seed = hashCombine(hashCombine(0u, static_cast<uint32_t>(x)), static_cast<uint32_t>(y));
      for (int i = 0; i < settings.minSamples; i++) {
        double sx, sy;
        float time, lens;
        PixelSamples::position(settings, x, y, seed, i, sx, sy, time, lens);
        context->clear(0, rayFlagCamera, nullptr, 0);
        renderer.traceScreenRay(sx, sy, time, lens, *context);
        benchmark::DoNotOptimize(context->resultColor);
      }
    }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  context->releaseContext();
  renderer.endFrame();
  return seconds;
}

void BM_BucketLoop(benchmark::State& state) {
  int threads = static_cast<int>(state.range(0));
  if (threads == 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  SphereScene* scene = makeScene(threads);
  scene->renderFrame();  // warm-up: pools, buffers and worker threads
  uint64_t samples = 0;
  double bucketSeconds = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    KeloImageData image = scene->renderFrame();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    bucketSeconds += seconds;
    samples += image.sampleCount;
  }
  state.counters["threads"] = threads;
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  if (threads == 1) {
    double plain = plainTraceSeconds(*scene);
    double perFrame = bucketSeconds / static_cast<double>(state.iterations());
    state.counters["plainTrace_s"] = plain;
    state.counters["loopShare"] = (perFrame - plain) / perFrame;
  }
  delete scene;
}

}  // namespace

BENCHMARK(BM_BucketLoop)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
