// The core's own ray server on a random triangle soup: the hierarchy's build time, and nearest-hit
// queries per second from one thread.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "sobrane/coreraycaster.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"

using namespace KUtils;

namespace {

class FirstHit : public HitReceiver {
public:
  int report(RaycastRecord&, int, int) override { return 0; }
};

// The fixed seed gives the same soup for the same count. Ids run from 1 to count, so no triangle
// carries 0.
void fillSoup(CoreRayServer& server, int count) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> place(-100.0f, 100.0f), edge(-1.0f, 1.0f);
  for (int i = 0; i < count; i++) {
    float corners[9];
    for (int axis = 0; axis < 3; axis++) corners[axis] = place(random);
    // k % 3 picks the first corner's coordinate on the same axis: corners[7], the third corner's
    // y, is corners[1] plus an offset of at most 1, which keeps the triangles small.
    for (int k = 3; k < 9; k++) corners[k] = corners[k % 3] + edge(random);
    server.addStaticTriangle(nullptr, i + 1, corners);
  }
}

void BM_CoreRayServerBuild(benchmark::State& state) {
  CoreRayServer server;
  fillSoup(server, static_cast<int>(state.range(0)));
  // The soup is added once, before the loop, so the time is that of build alone.
  for (auto _ : state) server.build(1, nullptr, nullptr, nullptr);
}
BENCHMARK(BM_CoreRayServerBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_CoreRayServerNearestHit(benchmark::State& state) {
  CoreRayServer server;
  fillSoup(server, static_cast<int>(state.range(0)));
  server.build(1, nullptr, nullptr, nullptr);
  std::mt19937 random(9);
  std::uniform_real_distribution<float> place(-120.0f, 120.0f);
  std::normal_distribution<float> gauss;
  std::vector<RaycastRecord> rays(4096);
  for (RaycastRecord& rc : rays) {
    rc = RaycastRecord{};
    // Three independent normal components favour no direction; origins reach 120, so some rays
    // start outside the soup.
    rc.setRay(Vector(place(random), place(random), place(random)), Vector(gauss(random), gauss(random), gauss(random)));
    rc.tMax = 1e30;
  }
  FirstHit receiver;
  size_t next = 0;
  for (auto _ : state) {
    // Each query gets a fresh copy, so nothing it writes carries over when the index wraps from
    // 4095 to 0.
    RaycastRecord rc = rays[next++ % rays.size()];
    benchmark::DoNotOptimize(server.intersect(rc, 0, &receiver, 0.0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoreRayServerNearestHit)->Arg(100000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
