// Texture samplers with known values for the height grid's tests.
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <utility>

#include "displacement/displacementtexsampler.h"

// Answers a function of (u, v) and counts its calls.
class FunctionSampler : public DisplacementTexSampler {
public:
  explicit FunctionSampler(std::function<float(float, float)> value) : value(std::move(value)) {}
  float evaluate(float u, float v) override {
    calls++;
    return value(u, v);
  }
  std::function<float(float, float)> value;
  std::atomic<int> calls{0};
};

inline FunctionSampler constantSampler(float value) {
  return FunctionSampler([value](float, float) { return value; });
}
