// A displacement evaluator and a geometry collector for displaced primitives on their own: the
// evaluator's heights, segment counts and abort flag are set by the test, and every call it
// answers is counted; the collector records what it is handed and hands out ids like the ray
// server.
#pragma once

#include <functional>
#include <vector>

#include "displacement/displacementevaluator.h"
#include "sobrane/geometrygenerator.h"

class TestEvaluator final : public DisplacementEvaluator, public MovingDisplacementEvaluator {
public:
  // Height at a world point (and time); constant 0 by default.
  std::function<float(const KUtils::Vector&, float)> height = [](const KUtils::Vector&, float) { return 0.0f; };
  // Segments of an edge; floor(length / edgeLength) + 1 by default.
  std::function<int(const KUtils::Vector&, const KUtils::Vector&)> segments;
  float edgeLength = 1.0f;
  KUtils::Vector smoothNormal{0.0f, 0.0f, 1.0f};
  float water = -1e20f;
  int tight = 1;
  float minDisplacement = 0.0f, maxDisplacement = 0.0f;
  int abortAfter = -1;  // checkAbort answers 1 from this call on; never when negative

  int evaluations = 0, abortPolls = 0, pushes = 0, pops = 0;
  std::vector<KUtils::Vector> evaluatedAt;
  std::vector<int> faces;

  KUtils::Vector* evalDisplacement(KUtils::Vector* out, int threadIndex, int face, float b1, float b2,
                                   const KUtils::Vector& p) override {
    return evalDisplacement(out, threadIndex, face, b1, b2, p, 0.0f);
  }
  KUtils::Vector* getSmoothNormal(KUtils::Vector* out, KUtils::KeloContext*, int, float, float) override {
    *out = smoothNormal;
    return out;
  }
  float getWaterLevel(int) override { return water; }
  int getEdgeSegments(const KUtils::Vector& p0, const KUtils::Vector& p1) override;
  int checkAbort() override { return abortAfter >= 0 && abortPolls++ >= abortAfter ? 1 : 0; }
  void pushTitle(const char*) override { pushes++; }
  void popTitle() override { pops++; }
  int useTightBounds() override { return tight; }
  float getMinDisplacement() override { return minDisplacement; }
  float getMaxDisplacement() override { return maxDisplacement; }

  KUtils::Vector* evalDisplacement(KUtils::Vector* out, int, int face, float, float, const KUtils::Vector& p,
                                   float time) override;
  KUtils::Vector* getSmoothNormal(KUtils::Vector* out, KUtils::KeloContext*, int, float, float, float) override {
    *out = smoothNormal;
    return out;
  }
};

// Owns whole faces: a face's index is its triangle's id minus 10.
class FaceOwner final : public KUtils::GeometryGenerator {
public:
  int getFaceIndex(GeometryGenerator* primitive) override { return primitive->id - 10; }
};

void expectVector(const KUtils::Vector& a, const KUtils::Vector& b, float eps = 1e-5f);

class TestCollector final : public KUtils::GeometryCollector {
public:
  struct Added {
    KUtils::GeometryGenerator* primitive;
    KUtils::GeometryGenerator* owner;
    int id;
  };
  std::vector<Added> added;
  std::vector<KUtils::GeometryGenerator*> released;
  int nextId = 100;
  int reserveCalls = 0;

  void removeOwned(int, KUtils::GeometryGenerator*) override {}
  void add(int, KUtils::GeometryGenerator* primitive, KUtils::GeometryGenerator* owner, int id) override;
  void releasePrimitive(int, KUtils::GeometryGenerator* primitive) override { released.push_back(primitive); }
  int newId() override { return nextId++; }
  int reserveIds(int n) override;
};
