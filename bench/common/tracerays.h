// Rays traced through a ray server by several threads at once, for the benchmarks that time
// whole passes of rays.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "raycast/rayserver.h"
#include "sobrane/hitreceiver.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/vector.h"

struct BenchRay {
  KUtils::Vector origin, direction;
};

// Takes every hit as it comes.
class FirstHit : public KUtils::HitReceiver {
public:
  int report(KUtils::RaycastRecord&, int, int) override { return 0; }
};

// Runs every ray at time 0 on threadCount threads, each taking blocks from a shared count;
// answers the hits.
inline long traceAll(RayServer& server, int threadCount, const std::vector<BenchRay>& rays) {
  std::atomic<size_t> next{0};
  std::atomic<long> hits{0};
  auto work = [&](int thread) {
    long found = 0;
    FirstHit receiver;
    for (size_t begin; (begin = next.fetch_add(1024)) < rays.size();)
      for (size_t k = begin; k < std::min(rays.size(), begin + 1024); k++) {
        KUtils::RaycastRecord rc;
        rc.setRay(rays[k].origin, rays[k].direction);
        rc.tMin = 0.0;
        rc.tMax = 1e30;
        rc.skipId = 0;
        rc.time = 0.0f;
        found += server.intersect(rc, thread, &receiver, 0.0);
      }
    hits += found;
  };
  std::vector<std::thread> helpers;
  for (int thread = 1; thread < threadCount; thread++) helpers.emplace_back(work, thread);
  work(0);
  for (std::thread& helper : helpers) helper.join();
  return hits;
}

// perSide x perSide rays from a camera above and beside the square [0, side]^2 of z = 0, one at
// the centre of each cell of the square.
inline std::vector<BenchRay> slantedRays(float side, int perSide) {
  std::vector<BenchRay> rays;
  const KUtils::Vector eye(-0.25f * side, 0.5f * side, 0.6f * side);
  for (int y = 0; y < perSide; y++)
    for (int x = 0; x < perSide; x++) {
      const KUtils::Vector target(side * (x + 0.5f) / perSide, side * (y + 0.5f) / perSide, 0.0f);
      rays.push_back({eye, normalize(target - eye)});
    }
  return rays;
}
