// The map's parameters: the working copy that setParameters keeps, and the lock it sizes.
#include "mapfixtures.h"
#include "samplescope/irradiancemap/defaultirradiancemap.h"
#include "sobrane/testing/recordwords.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace maptest;

TEST(IrradianceMapParams, SetParametersKeepsTheDerivedValues) {
  DefaultIrradianceMap map;
  IrradianceMapParams params;
  params.setDefaults();
  params.minRateFactor = 123.0f;  // ignored: always derived from the rates
  params.maxRateFactor = -7.0f;
  map.setParameters(1, &params, 0);
  const IrradianceMapParams* working = map.getParameters();
  EXPECT_NEAR(working->colorThreshold, 0.00197f, 5e-6f);  // 0.16^3.4
  // Exact equality holds only if the steps are the same: 0.16f to the power 1.7f in double, then
  // squared, and rounded to float at the end. The exponent 3.4 in one step could differ in the
  // last bit.
  EXPECT_EQ(working->colorThreshold, static_cast<float>(std::pow(std::pow(0.16f, static_cast<double>(1.7f)), 2.0)));
  EXPECT_EQ(working->normalThreshold, 0.5f);
  EXPECT_NEAR(working->distThreshold, 0.81283f, 1e-5f);
  EXPECT_EQ(working->minRateFactor, 8.0f);
  EXPECT_EQ(working->maxRateFactor, 1.0f);
  // Words 0 to 2 are the thresholds and 17 and 18 the rate factors, which are derived; the rest
  // must be plain copies.
  for (int i = 3; i < 22; i++) {
    if (i != 17 && i != 18) {
      EXPECT_EQ(recordWord(*working, i), recordWord(params, i)) << "word " << i;
    }
  }
}

// The first two rows are what goes into setParameters, the last what it must derive.
struct DerivedCase {
  float color, normal, dist;
  int minRate, maxRate;
  float colorOut, normalOut, distOut, minFactor, maxFactor;
};

TEST(IrradianceMapParams, DerivedValuesAtTheirEnds) {
  // A factor is 2 to the power of minus the rate: -3 gives 8, 0 gives 1, 2 gives 0.25 and -1 gives
  // 2. The second case has minRate above maxRate, and the values are taken as they come.
  const DerivedCase cases[] = {
      {1.0f, 1.0f, 0.0f, -3, 0, 1.0f, 0.0f, 0.0f, 8.0f, 1.0f},
      {0.0f, 0.0f, 1.0f, 2, -1, 0.0f, 1.0f, 1.0f, 0.25f, 2.0f},
  };
  for (const DerivedCase& c : cases) {
    DefaultIrradianceMap map;
    IrradianceMapParams params;
    params.setDefaults();
    params.colorThreshold = c.color;
    params.normalThreshold = c.normal;
    params.distThreshold = c.dist;
    params.minRate = c.minRate;
    params.maxRate = c.maxRate;
    map.setParameters(1, &params, 0);
    EXPECT_EQ(map.getParameters()->colorThreshold, c.colorOut);
    EXPECT_EQ(map.getParameters()->normalThreshold, c.normalOut);
    EXPECT_EQ(map.getParameters()->distThreshold, c.distOut);
    EXPECT_EQ(map.getParameters()->minRateFactor, c.minFactor);
    EXPECT_EQ(map.getParameters()->maxRateFactor, c.maxFactor);
  }
  // No check on the values: a negative threshold derives a NaN, kept as such.
  DefaultIrradianceMap map;
  IrradianceMapParams params;
  params.setDefaults();
  params.colorThreshold = -0.5f;
  map.setParameters(1, &params, 0);
  // Needs isnan, because a NaN is not equal even to itself.
  EXPECT_TRUE(std::isnan(map.getParameters()->colorThreshold));
}

TEST(IrradianceMapParams, ANewMapHoldsTheDefaults) {
  DefaultIrradianceMap map;
  IrradianceMapParams defaults;
  defaults.setDefaults();
  for (int i = 0; i < 22; i++) {
    if (i != 17 && i != 18) {
      EXPECT_EQ(recordWord(*map.getParameters(), i), recordWord(defaults, i)) << "word " << i;
    }
  }
  // Still the plain 0.16: the thresholds are derived by setParameters and not when the map is
  // made.
  EXPECT_EQ(recordWord<float>(*map.getParameters(), 0), 0.16f);
}

TEST(IrradianceMapParams, ThreadCountSizesTheLock) {
  IrradianceMapParams params;
  params.setDefaults();
  DefaultIrradianceMap map;
  // A new map locks even before any thread count is set, with a single slot.
  EXPECT_TRUE(map.multiThreaded());
  EXPECT_EQ(map.lock().slotCount(), 1);
  map.setParameters(8, &params, 0);
  EXPECT_TRUE(map.multiThreaded());
  EXPECT_EQ(map.lock().slotCount(), 8);
  map.setParameters(1, &params, 0);
  EXPECT_FALSE(map.multiThreaded());
  EXPECT_EQ(map.lock().slotCount(), 1);
  // A count below 1 leaves one slot rather than none.
  map.setParameters(0, &params, 0);
  // Counts below 1 are treated like 1: no locking, yet slot 0 exists.
  EXPECT_FALSE(map.multiThreaded());
  EXPECT_EQ(map.lock().slotCount(), 1);
  map.setParameters(-4, &params, 0);
  EXPECT_EQ(map.lock().slotCount(), 1);
}

TEST(IrradianceMapParams, ClearingDropsSamplesAndTreeAndKeepingKeepsThem) {
  std::mt19937 random(3);
  DefaultIrradianceMap map;
  fill(map, randomSamples(20, random));
  map.buildLookup(DefaultIrradianceMap::buildAll);
  const std::vector<IrradianceSample*> before = storedSamples(map);
  // Taken after the build, which may set the sizes, so it is the value that must survive.
  const float size = before[5]->size;

  IrradianceMapParams params;
  params.setDefaults();
  params.sizeSamples = 3;
  map.setParameters(2, &params, 0);
  // Compares pointers, so the samples must not only be equal but stay where they are.
  EXPECT_EQ(storedSamples(map), before);
  EXPECT_NE(map.tree().root(), nullptr);
  // The new sizeSamples does not resize samples by itself.
  EXPECT_EQ(before[5]->size, size);

  // From here on the pointers in before must not be followed, as their samples are gone.
  map.setParameters(2, &params, 1);
  EXPECT_EQ(map.sampleCount(), 0);
  EXPECT_EQ(map.tree().root(), nullptr);
}

}  // namespace
