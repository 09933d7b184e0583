// The displacement evaluator of the displacement benchmarks: one height everywhere, for displaced
// triangles and subdivision patches alike, with leaves of a fixed segment count.
#pragma once

#include "displacement/displacementevaluator.h"
#include "sobrane/raycastrecord.h"

class ConstantHeight final : public DisplacementEvaluator, public SubdivDisplacementEvaluator {
public:
  static constexpr float kHeight = 0.25f;
  static constexpr int kSegments = 16;

  KUtils::Vector* evalDisplacement(KUtils::Vector* out, int, int, float, float, const KUtils::Vector&) override {
    *out = KUtils::Vector(0.0f, 0.0f, kHeight);
    return out;
  }
  KUtils::Vector* getSmoothNormal(KUtils::Vector* out, KUtils::KeloContext*, int, float, float) override {
    *out = KUtils::Vector(0.0f, 0.0f, 1.0f);
    return out;
  }
  float getWaterLevel(int) override { return -1e20f; }
  int getEdgeSegments(const KUtils::Vector&, const KUtils::Vector&) override { return kSegments; }
  int checkAbort() override { return 0; }
  void pushTitle(const char*) override {}
  void popTitle() override {}
  int useTightBounds() override { return 0; }
  float getMinDisplacement() override { return 0.0f; }
  float getMaxDisplacement() override { return 1.0f; }
  KUtils::Vector* evalDisplacement(KUtils::Vector* out, int, int, const KUtils::Vector&,
                                   const KUtils::Vector&) override {
    *out = KUtils::Vector(0.0f, 0.0f, kHeight);
    return out;
  }
  int getThreadIndex(KUtils::RaycastRecord* hit) override { return hit->threadIndex; }
};

// One evaluator for a whole benchmark program: primitives keep a pointer to it.
inline ConstantHeight& heights() {
  static ConstantHeight evaluator;
  return evaluator;
}
