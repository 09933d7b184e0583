#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "coretestscene.h"
#include "qmcreference.h"
#include "sobrane/kelocontext.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/samplecallback.h"

using namespace coretest;

namespace {

// Plain 32-bit xorshift: many well-spread seeds and indices, the same on every run.
class XorShift {
public:
  explicit XorShift(uint32_t state) : state(state) {}
  uint32_t operator()() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }

private:
  uint32_t state;
};

}  // namespace

TEST(QMCSampler, ValuesAreInTheUnitIntervalAndRepeatable) {
  for (uint32_t seed : {0u, 7u, 123456789u})
    for (uint32_t i = 0; i < 256; i++)
      for (int d = 0; d < 10; d++) {
        float v = qmcValue(i, d, seed);
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        ASSERT_EQ(v, qmcValue(i, d, seed));
      }
  EXPECT_NE(qmcValue(3, 0, 1), qmcValue(3, 0, 2));
}

// A million (seed, dimension, index) triples: the first indices of each set, where the
// stratification lives, and random ones over the whole 32-bit range, for dimensions past the first
// few sets too.
TEST(QMCSampler, ValuesMatchThePlainReferenceOfTheSequence) {
  XorShift next(0x9e3779b9u);
  for (int n = 0; n < 1000000; n++) {
    uint32_t seed = next();
    int dimension = static_cast<int>(next() % 64u);
    uint32_t index = n % 2 ? next() : static_cast<uint32_t>(n / 2) % 4096u;
    ASSERT_EQ(qmcValue(index, dimension, seed), qmcreference::qmcValue(index, dimension, seed))
        << "seed " << seed << " dimension " << dimension << " index " << index;
  }
}

// The first 16 points put exactly one point in each cell of a 4 x 4 grid, in the pairs of
// dimensions 4m, 4m + 1, whatever the seed.
TEST(QMCSampler, FirstPointsAreStratifiedInEachPairOfDimensions) {
  for (uint32_t seed : {1u, 99u, 0xdeadbeefu})
    for (int pair : {0, 4, 8}) {
      std::set<int> cells;
      for (uint32_t i = 0; i < 16; i++) {
        int cx = static_cast<int>(qmcValue(i, pair, seed) * 4.0f);
        int cy = static_cast<int>(qmcValue(i, pair + 1, seed) * 4.0f);
        cells.insert(cy * 4 + cx);
      }
      EXPECT_EQ(cells.size(), 16u) << "seed " << seed << " dimensions " << pair;
    }
}

namespace {

// The first pairs of count points of the context's set from its point on are qmcValue's.
bool firstPairsHold(const KeloContext& context, int count) {
  float pairs[100][2];
  QMCSampler::firstPairs(context, count, pairs);
  for (int j = 0; j < count; j++)
    for (int dimension = 0; dimension < 2; dimension++)
      if (pairs[j][dimension] != qmcValue(context.qmcIndex + static_cast<uint32_t>(j), dimension, context.qmcSeed))
        return false;
  return true;
}

// Integrates f(u, v) = u * v over the unit square; the exact value is 1/4.
class ProductSampler : public SampleCallback {
public:
  int samples = 0;
  float scaled = 0.0f;
  Color sample(KeloContext&, KeloContext& spawned, float u, int&) override {
    samples++;
    float v = spawned.getQMCValue();
    return Color(u * v, u, v);
  }
  void scaleResult(float factor) override { scaled = factor; }
};

// A parent and a spawned context of one render thread.
class QMCSamplerRun : public ::testing::Test {
protected:
  EventLog log;
  TestRenderer renderer{log};
  PoolThreadData threadData{&renderer};
  KeloContext& parent = *threadData.newContext();
  KeloContext& spawned = *threadData.newContext();
};

}  // namespace

// firstPairs makes its points in groups where the processor allows, with the last group cut short:
// every count of a batch, from indices anywhere in the range, on seeds with and without a cache.
TEST(QMCSampler, FirstPairsMatchQmcValueForEveryCount) {
  KeloContext context;
  XorShift next(0x9e3779b9u);
  for (int n = 0; n < 600; n++) {
    context.qmcSeed = next();
    context.qmcIndex = n % 3 == 0 ? static_cast<uint32_t>(n) : next() >> 1;
    if (n % 2 == 1) QMCSampler().getValue(context, 0);
    const int count = 1 + n % 64;
    ASSERT_TRUE(firstPairsHold(context, count))
        << "seed " << context.qmcSeed << " index " << context.qmcIndex << " count " << count;
  }
}

TEST_F(QMCSamplerRun, RunSamplesAveragesTheCallbackOverItsCount) {
  QMCSampler sampler;

  struct Case {
    int count;
    int expectedSamples;
  };
  for (Case c : {Case{64, 64}, Case{0, QMCSampler::defaultCount}}) {
    ProductSampler callback;
    Color result;
    sampler.runSamples(result, &callback, parent, &spawned, c.count, 4711);
    EXPECT_EQ(callback.samples, c.expectedSamples);
    EXPECT_FLOAT_EQ(callback.scaled, 1.0f / c.expectedSamples);
    if (c.count == 64) {
      EXPECT_NEAR(result.r, 0.25f, 0.01f);
      EXPECT_NEAR(result.g, 0.5f, 0.01f);
      EXPECT_NEAR(result.b, 0.5f, 0.01f);
    }
  }
}

TEST_F(QMCSamplerRun, RepeatedRunsDrawIndependentSetsButRepeatForTheSameState) {
  QMCSampler sampler;
  ProductSampler callback;
  Color first, second, again;
  parent.qmcDimension = 4;
  sampler.runSamples(first, &callback, parent, &spawned, 4, 1);
  sampler.runSamples(second, &callback, parent, &spawned, 4, 1);
  EXPECT_NE(first.r, second.r);
  parent.qmcDimension = 4;
  sampler.runSamples(again, &callback, parent, &spawned, 4, 1);
  EXPECT_EQ(first.r, again.r);
  EXPECT_EQ(sampler.getValue(spawned, 5), qmcValue(spawned.qmcIndex, 5, spawned.qmcSeed));
  // After the run, from the cache it left.
  EXPECT_TRUE(firstPairsHold(spawned, 4));
}

// getValue's cached hashes give qmcValue bit for bit, in their own dimensions and past them, on a
// context whose seed and index move under the cache (a new seed, a new point, the same point again).
TEST(QMCSampler, CachedValuesMatchQmcValue) {
  QMCSampler sampler;
  KeloContext context;
  XorShift next(0x2545f491u);
  for (int n = 0; n < 4000; n++) {
    const uint32_t seed = n < 4 ? static_cast<uint32_t>(n) : next();
    context.qmcSeed = seed;
    for (int k = 0; k < 64; k++) {
      const uint32_t index = k < 32 ? static_cast<uint32_t>(k / 2) : next();
      context.qmcIndex = index;
      for (int dimension = 0; dimension < 10; dimension++)
        ASSERT_EQ(sampler.getValue(context, dimension), qmcValue(index, dimension, seed))
            << "seed " << seed << " dimension " << dimension << " index " << index;
    }
  }
}

namespace {

// Runs a run of its own inside each sample, as a shader's glossy lobe does for its shadow queries,
// and records whether the outer sample's values are those of the outer seed: on entry, and after
// the inner run unless that ran on the outer sample's own context. The first pairs from the sample
// on are asked for as well, of runs of 1 to 100 points.
class NestingSampler : public SampleCallback {
public:
  NestingSampler(QMCSampler& sampler, KeloContext& inner) : sampler(sampler), inner(inner) {}
  Color sample(KeloContext& parent, KeloContext& spawned, float u, int&) override {
    const uint32_t seed = spawned.qmcSeed, index = spawned.qmcIndex;
    auto outerValuesHold = [&] {
      return u == qmcValue(index, 0, seed) && sampler.getValue(spawned, 1) == qmcValue(index, 1, seed) &&
             firstPairsHold(spawned, 1 + static_cast<int>(index % 100));
    };
    matches = matches && outerValuesHold();
    ProductSampler innerCallback;
    Color ignored;
    sampler.runSamples(ignored, &innerCallback, parent, &inner, 4, 77);
    if (&inner != &spawned) matches = matches && outerValuesHold();
    samples++;
    return Color(u, u, u);
  }
  void scaleResult(float) override {}
  bool matches = true;
  int samples = 0;

private:
  QMCSampler& sampler;
  KeloContext& inner;
};

}  // namespace

TEST_F(QMCSamplerRun, RunsInsideASampleLeaveTheOuterValuesAlone) {
  KeloContext& own = *threadData.newContext();
  for (KeloContext* inner : {&own, &spawned}) {
    QMCSampler sampler;
    NestingSampler callback(sampler, *inner);
    Color result;
    sampler.runSamples(result, &callback, parent, &spawned, 16, 5);
    EXPECT_EQ(callback.samples, 16);
    EXPECT_TRUE(callback.matches) << (inner == &own ? "inner run on its own context" : "inner run on the outer's");
  }
}

// Long runs cross many powers of two of the sample index, where the sampler's stepping from one
// point to the next changes the most bits.
TEST_F(QMCSamplerRun, EverySampleOfALongRunGetsItsOwnPoint) {
  KeloContext& own = *threadData.newContext();
  for (int count : {1, 2, 3, 64, 1500}) {
    QMCSampler sampler;
    NestingSampler callback(sampler, own);
    Color result;
    sampler.runSamples(result, &callback, parent, &spawned, count, 91);
    EXPECT_EQ(callback.samples, count);
    EXPECT_TRUE(callback.matches) << count << " samples";
  }
}

namespace {

// Records each sample's u and the first pair that firstPairs gives it.
class PairRecorder : public SampleCallback {
public:
  Color sample(KeloContext&, KeloContext& spawned, float u, int&) override {
    float pair[1][2];
    QMCSampler::firstPairs(spawned, 1, pair);
    us.push_back(u);
    pairs.push_back({pair[0][0], pair[0][1]});
    return Color(u, u, u);
  }
  void scaleResult(float) override {}
  std::vector<float> us;
  std::vector<std::array<float, 2>> pairs;
};

}  // namespace

// A run for a callback that takes its points from firstPairs hands it u = 0 and the same points
// as a run that makes the first coordinates, whose u is the first of each pair.
TEST_F(QMCSamplerRun, ARunWithoutFirstCoordinatesDrawsTheSamePoints) {
  QMCSampler sampler;
  PairRecorder with, without;
  Color result;
  parent.qmcDimension = 2;
  sampler.runSamples(result, &with, parent, &spawned, 70, 13);
  parent.qmcDimension = 2;
  sampler.runSamples(result, &without, parent, &spawned, 70, 13, false);
  EXPECT_EQ(result.r, 0.0f);
  ASSERT_EQ(without.pairs.size(), 70u);
  EXPECT_EQ(without.pairs, with.pairs);
  for (size_t i = 0; i < with.us.size(); i++) {
    EXPECT_EQ(with.us[i], with.pairs[i][0]) << i;
    EXPECT_EQ(without.us[i], 0.0f) << i;
  }
  EXPECT_EQ(sampler.getValue(spawned, 1), qmcValue(spawned.qmcIndex, 1, spawned.qmcSeed));
}
