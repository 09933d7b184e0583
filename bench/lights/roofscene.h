// What the light benchmarks share: a one-thread sequence whose ray server holds a roof of
// 64 x 64 squares at height 5, and a shading context on the floor below it at one of 16 x 16 grid
// points.
#pragma once

#include "driver/framedata.h"
#include "driver/genthreaddata.h"
#include "driver/kelo.h"
#include "driver/raycontext.h"
#include "driver/sequencedata.h"
#include "raycast/rayserver.h"
#include "sobrane/raycaster.h"
#include "sobrane/testing/nullprogress.h"

#include <memory>

namespace roofscene {

constexpr int pointsPerSide = 16;
constexpr int roofSquares = 64;
const KUtils::Vector up(0.0f, 0.0f, 1.0f);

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

}  // namespace roofscene
