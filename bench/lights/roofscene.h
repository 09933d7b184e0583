// What the light benchmarks share: a one-thread sequence whose ray server holds a roof of
// 64 x 64 squares at height 5, a shading context on the floor below it at one of 16 x 16 grid
// points, and the timing of a light's work against tracing the same rays directly.
#pragma once

#include "common/allocationcount.h"

#include "driver/framedata.h"
#include "driver/genthreaddata.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "raycast/rayserver.h"
#include "sobrane/raycaster.h"
#include "sobrane/testing/nullprogress.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace roofscene {

constexpr int pointsPerSide = 16;
constexpr int roofSquares = 64;
constexpr float lightHeight = 20.0f;
const KUtils::Vector up(0.0f, 0.0f, 1.0f);

// A render context whose global light level is white.
class WhiteLightLevel : public RendContext {
public:
  Color GlobalLightLevel() const override { return Color(1.0f, 1.0f, 1.0f); }
};

class RoofScene {
public:
  RoofScene() {
    registerRayServer();
    data.progress = &progress;
    data.numThreads = 1;
    data.params.options_shadows = 1;
    frame.imageWidth = 64;
    frame.imageHeight = 48;
    driver->beginSequence(data);
    driver->beginFrame(frame);
  }
  ~RoofScene() {
    if (context) context->releaseContext();
    driver->endFrame();
    driver->endSequence();
    withdrawRayServer();
  }

  // Floor point i of the grid.
  static KUtils::Vector point(int i) {
    const float step = 30.0f / pointsPerSide;
    return KUtils::Vector(-15.0f + (i % pointsPerSide + 0.5f) * step, -15.0f + (i / pointsPerSide + 0.5f) * step,
                          0.0f);
  }
  void at(int i) {
    context->hit.point = point(i);
    context->qmcIndex = static_cast<uint32_t>(i);
  }

  RayContext* context = nullptr;
  KUtils::SequenceData data;

protected:
  void addRoof() {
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
  }
  // Builds the ray server and takes the floor context.
  void finish() {
    data.rayServer->build(1, nullptr, nullptr, nullptr);
    context = static_cast<GenThreadData*>(driver->getThreadData(0))->newContext();
    context->hitFound = 1;
    context->hit.normal = context->hit.geomNormal = up;
    context->viewDir = -up;
  }

  std::unique_ptr<Kelo> driver = std::make_unique<Kelo>();

private:
  NullProgress progress;
  KUtils::FrameData frame;
};

// Each iteration times light(i) over the grid's points with heap allocations counted, then
// direct(i) over the same points, so that the ratio of the two holds on a loaded machine. The
// iteration time is the light's; the counters are time_vs_direct and allocationsCounter, the
// allocations per point.
template <class Light, class Direct>
void timeAgainstDirect(benchmark::State& state, RoofScene& scene, const char* allocationsCounter, Light light,
                       Direct direct) {
  using Clock = std::chrono::steady_clock;
  auto secondsSince = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
  const int points = pointsPerSide * pointsPerSide;
  double lightSeconds = 0.0, directSeconds = 0.0;
  long queries = 0;
  for (auto _ : state) {
    benchalloc::counting = true;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < points; i++) {
      scene.at(i);
      benchmark::DoNotOptimize(light(i));
    }
    const double seconds = secondsSince(start);
    benchalloc::counting = false;
    queries += points;
    state.SetIterationTime(seconds);
    lightSeconds += seconds;
    start = Clock::now();
    for (int i = 0; i < points; i++) {
      scene.at(i);
      benchmark::DoNotOptimize(direct(i));
    }
    directSeconds += secondsSince(start);
  }
  state.SetItemsProcessed(queries);
  state.counters[allocationsCounter] = static_cast<double>(benchalloc::allocations.exchange(0)) / queries;
  state.counters["time_vs_direct"] = lightSeconds / directSeconds;
}

}  // namespace roofscene
