// Pixels per second that render threads add to the G-buffer layer store, one fragment a pixel at
// 1280 x 720, each thread on its own rows: records taken in runs per thread against one record
// under the store's lock per pixel, and 8 threads against 1. Each of n threads takes every nth row,
// or, in the "shared" runs, the next row not yet taken, as render threads take the next bucket:
// there a thread that the machine slows takes fewer rows instead of holding up the image. The
// processor time per pixel shows whether threads wait on each other when the machine is too busy
// for wall times to scale. Each run is repeated and reported by its median and mean: on a shared
// machine one 8-thread image of a few milliseconds can take twice as long as the next. The store
// keeps its memory from image to image; "first-image" runs free it before every image, as the first
// image of a render finds it, so that writing fresh memory is counted. The other runs time the
// threads' start and end with the pixels; "running" runs start the clock once every thread runs and
// stop it as the last one finishes, as a render's threads, which run already, add their pixels;
// "shared-running" runs do both, as a render does, and leave out the starting of 8 threads, which
// here takes about a millisecond. The "plain-loop" runs do the arithmetic of a pixel's payload (its
// depth over the weight and its compressed normal) without the store's memory, split and timed as
// the store's runs: what the machine gives 8 threads for that work at the time of the run, which
// bounds what the store can show. On a virtual machine whose processors share their cores with
// other guests, such work slows on some processors while a chain of dependent multiplies does not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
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

struct Kind {
  const char* name;
  bool runs;        // records in runs, else one record under the store's lock per pixel
  bool firstImage;  // the store's memory freed before every image
  bool running;     // timed from when every thread runs to when the last one is done
  bool plain;       // arithmetic alone in place of the store
  bool shared;      // rows taken one by one from a shared count, else every threads-th row
};

constexpr Kind kinds[] = {
    {"runs", true, false, false, false, false},
    {"locked", false, false, false, false, false},
    {"runs-first-image", true, true, false, false, false},
    {"runs-running", true, false, true, false, false},
    {"runs-shared", true, false, false, false, true},
    {"runs-shared-running", true, false, true, false, true},
    {"plain-loop", false, false, false, true, false},
    {"plain-loop-running", false, false, true, true, false},
    {"plain-loop-shared", false, false, false, true, true},
    {"plain-loop-shared-running", false, false, true, true, true},
};

// The payload's arithmetic for pixel x; pixels do not wait on each other, as in the store.
uint64_t plainPixel(uint64_t h, int x) {
  const float weight = 1.0f + static_cast<float>(x & 7);
  const float depth = 4.0f / weight;
  const DWORD normal = CompressNormal(Point3(static_cast<float>(x) / weight, 0.5f, 1.0f / weight));
  uint32_t depthBits;
  std::memcpy(&depthBits, &depth, sizeof depthBits);
  return h + (static_cast<uint64_t>(normal) ^ depthBits);
}

void addPixels(benchmark::State& state, int threads, Kind kind) {
  using Clock = std::chrono::steady_clock;
  GBufferLayerStore store;
  KUtils::ShadeFragment fragment;
  fragment.depth = 4.0f;
  fragment.weight = 1.0f;
  fragment.renderId = 7;
  fragment.normal = KUtils::Vector(0.0f, 0.0f, 1.0f);
  const ULONG mask = BMM_CHAN_Z | BMM_CHAN_NODE_RENDER_ID | BMM_CHAN_NORMAL | BMM_CHAN_COVERAGE;
  double processorSeconds = 0.0;
  for (auto _ : state) {
    if (kind.firstImage) store.release();
    store.prepare(nullptr, mask, width, height);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> nextRow{0};
    std::vector<Clock::time_point> ends(static_cast<size_t>(threads));
    double processorStart = processSeconds();
    Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
      workers.emplace_back([&, t] {
        if (kind.running) {
          ready++;
          while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        }
        GBufferLayerStore::RecordRun run;
        uint64_t h = static_cast<uint64_t>(t);
        auto row = [&](int y) {
          for (int x = 0; x < width; x++)
            if (kind.plain)
              h = plainPixel(h, x);
            else
              store.addFragment(x, y, fragment, LayerChannels(), kind.runs ? &run : nullptr);
        };
        if (kind.shared)
          for (int y = nextRow++; y < height; y = nextRow++) row(y);
        else
          for (int y = t; y < height; y += threads) row(y);
        benchmark::DoNotOptimize(h);
        ends[static_cast<size_t>(t)] = Clock::now();
      });
    if (kind.running) {
      while (ready.load() < threads) std::this_thread::yield();
      processorStart = processSeconds();
      start = Clock::now();
      go.store(true, std::memory_order_release);
    }
    for (std::thread& worker : workers) worker.join();
    const Clock::time_point end = kind.running ? *std::max_element(ends.begin(), ends.end()) : Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    processorSeconds += processSeconds() - processorStart;
  }
  state.SetItemsProcessed(state.iterations() * width * height);
  state.counters["processor_ns/pixel"] = 1e9 * processorSeconds / (static_cast<double>(state.iterations()) * width * height);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int threads : {1, 8})
    for (const Kind& kind : kinds)
      benchmark::RegisterBenchmark(("pixels/" + std::string(kind.name) + "/threads:" + std::to_string(threads) + "/").c_str(),
                                   addPixels, threads, kind)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Repetitions(9)
          ->ReportAggregatesOnly(true);
  RatioReporter reporter("/runs/", "/locked/", "runs/locked ratios of pixels per second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  reporter.printRatios("/threads:8/", "/threads:1/", "8 threads/1 thread ratios of pixels per second");
  benchmark::Shutdown();
  return 0;
}
