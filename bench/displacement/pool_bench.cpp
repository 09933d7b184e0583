// Allocation and free pairs of a thread-safe block pool against operator new and delete of the
// same size, at one thread and at every thread sharing one pool; each pair keeps a batch of
// objects live, as a compile does, in a pool set up as the micro-triangle pools are. The ratio
// pool/new is printed at the end.
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "foundation/blockpool.h"
#include "ratioreporter.h"
#include "raycast/microtriangle.h"

namespace {

constexpr size_t kObjectBytes = sizeof(MicroTriangle);
constexpr int kBatch = 256;

BlockPool& sharedPool() {
  static BlockPool pool(kObjectBytes + BlockPool::headerWordBytes, 1, kMicroTriangleCacheSlots);
  return pool;
}

void pairs(benchmark::State& state, bool fromPool) {
  void* objects[kBatch];
  for (auto _ : state) {
    for (void*& object : objects)
      object = fromPool ? sharedPool().alloc() : ::operator new(kObjectBytes);
    // The whole batch escapes at once, so no allocation is elided. (With an in-out constraint on
    // each element instead, this build's frees saw slots that were never written.)
    benchmark::DoNotOptimize(objects);
    for (void* object : objects) {
      if (fromPool)
        BlockPool::free(object);
      else
        ::operator delete(object, kObjectBytes);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int allThreads = static_cast<int>(std::max(8u, std::thread::hardware_concurrency()));
  std::printf("pairs of %zu-byte objects in batches of %d\n", kObjectBytes, kBatch);
  for (int threads : {1, allThreads})
    for (const bool fromPool : {true, false})
      benchmark::RegisterBenchmark((std::string("alloc_free") + (fromPool ? "/pool/" : "/new/")).c_str(), pairs, fromPool)
          ->Threads(threads)
          ->UseRealTime();
  RatioReporter reporter("/pool/", "/new/", "pool/new ratios of pairs per second (above 1: the pool is faster)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
