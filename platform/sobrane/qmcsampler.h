// Deterministic quasi-Monte Carlo numbers: Owen-scrambled Sobol points, seeded per pixel, sample
// and pattern, so a render gives the same pixels whatever thread computes them.
#pragma once

#include <array>
#include <cstdint>

#include "sobrane/color.h"

namespace KUtils {

class KeloContext;
class SampleCallback;

// Mixes a value into a seed; no two small inputs collide in practice.
uint32_t hashCombine(uint32_t seed, uint32_t value);

// Coordinate `dimension` of point `index` of the point set that seed selects, in [0, 1). The first
// 2^k points of a set are stratified in every pair of consecutive dimensions 4m, 4m + 1.
float qmcValue(uint32_t index, int dimension, uint32_t seed);

// What the sampler keeps of one context's current point between its values: the hashes of the
// first point set of `seed`, and the scrambled index of point `index` in that set with the point's
// first two coordinates (every sample callback takes both), each tagged with what it was made from
// (or none). They depend on nothing else, so a cache that a context's seed or index has moved away
// from is remade, never wrong.
struct QMCPointCache {
  static constexpr uint64_t none = ~uint64_t(0);
  static constexpr int hoistedDimensions = 4;
  uint64_t seed = none;
  uint64_t index = none;
  uint32_t setSeed = 0;
  uint32_t shuffledIndex = 0;
  std::array<uint32_t, hoistedDimensions> pointSeeds{};
  float firstPair[2] = {0.0f, 0.0f};
};

// Tells the sampler when the work of a render thread is to stop.
class SampleAbort {
public:
  virtual bool aborted(int threadIndex) const = 0;

protected:
  ~SampleAbort() = default;
};

// The sampler that shaders reach through the sequence data.
class QMCSampler {
public:
  // Samples used when a caller asks for count 0.
  static constexpr int defaultCount = 8;

  // Calls callback->sample count times (0: defaultCount) with spawned set to each point of a set
  // chosen by context's state and patternId, its skip id reset to context's hit every time, then
  // callback->scaleResult(1 / count); result is the average of the returned colours. Each call
  // advances context's dimension, so repeated calls draw independent sets.
  // One call can take millions of samples (squared GI subdivisions): every 64 of them the abort
  // of context's render thread is looked at, and an aborted thread stops early with the average
  // of the samples taken.
  // Without firstCoordinate, for a callback that takes its points from firstPairs, u is 0 and the
  // sampler makes no point of its own.
  void runSamples(Color& result, SampleCallback* callback, KeloContext& context, KeloContext* spawned,
                  int count, int patternId, bool firstCoordinate = true);
  // The abort that runSamples looks at; null for none.
  void setAbort(const SampleAbort* source) { abortSource = source; }
  // Coordinate `dimension` of spawned's current point: qmcValue(spawned.qmcIndex, dimension,
  // spawned.qmcSeed), through spawned's point cache. Inline (with KeloContext) for the point's
  // first two coordinates once cached, which every sample callback asks for.
  inline float getValue(const KeloContext& spawned, int dimension);
  // The first two coordinates of count points of spawned's current set, from its current point on:
  // what getValue gives for dimensions 0 and 1 as spawned's index moves on by one at a time. For a
  // callback that draws its samples together; the hashes of spawned's set are taken from its
  // cache when that holds them.
  static void firstPairs(const KeloContext& spawned, int count, float (*pairs)[2]);

private:
  // getValue past the cached pair.
  float uncachedValue(const KeloContext& spawned, int dimension);

  const SampleAbort* abortSource = nullptr;
};

}  // namespace KUtils
