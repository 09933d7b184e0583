// Pixels per second that render threads add to the G-buffer layer store, one fragment a pixel at
// 1280 x 720, each thread on its own rows: records taken in runs per thread against one record
// under the store's lock per pixel, and 8 threads against 1. The processor time per pixel shows
// whether threads wait on each other when the machine is too busy for wall times to scale.
// The store keeps its memory from image to image; "first-image" runs free it before every image,
// as the first image of a render finds it, so that writing fresh memory is counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "host/gbuffer.h"
#include "ratioreporter.h"
#include "renderer/gbufferlayerstore.h"
#include "sobrane/shadefragment.h"

namespace {

constexpr int width = 1280, height = 720;

double processSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void addPixels(benchmark::State& state, int threads, bool runs, bool firstImage) {
  GBufferLayerStore store;
  KUtils::ShadeFragment fragment;
  fragment.depth = 4.0f;
  fragment.weight = 1.0f;
  fragment.renderId = 7;
  fragment.normal = KUtils::Vector(0.0f, 0.0f, 1.0f);
  const ULONG mask = BMM_CHAN_Z | BMM_CHAN_NODE_RENDER_ID | BMM_CHAN_NORMAL | BMM_CHAN_COVERAGE;
  double processorSeconds = 0.0;
  for (auto _ : state) {
    if (firstImage) store.release();
    store.prepare(nullptr, mask, width, height);
    const double processorStart = processSeconds();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
      workers.emplace_back([&, t] {
        GBufferLayerStore::RecordRun run;
        for (int y = t; y < height; y += threads)
          for (int x = 0; x < width; x++) store.addFragment(x, y, fragment, LayerChannels(), runs ? &run : nullptr);
      });
    for (std::thread& worker : workers) worker.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    processorSeconds += processSeconds() - processorStart;
  }
  state.SetItemsProcessed(state.iterations() * width * height);
  state.counters["processor_ns/pixel"] = 1e9 * processorSeconds / (static_cast<double>(state.iterations()) * width * height);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int threads : {1, 8})
    for (const char* kind : {"runs", "locked", "runs-first-image"})
      benchmark::RegisterBenchmark(("pixels/" + std::string(kind) + "/threads:" + std::to_string(threads) + "/").c_str(),
                                   addPixels, threads, std::string(kind) != "locked", std::string(kind) == "runs-first-image")
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
  RatioReporter reporter("/runs/", "/locked/", "runs/locked ratios of pixels per second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  reporter.printRatios("/threads:8/", "/threads:1/", "8 threads/1 thread ratios of pixels per second");
  benchmark::Shutdown();
  return 0;
}
