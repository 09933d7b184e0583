/*
 * Checks how many samples a pixel may take, where they fall and when they differ enough to call
 * for more. Settings are derived from the sequence parameters and an optional filter, then passed
 * to the static position and weight functions; the samples' spread is gathered separately in a
 * PixelSamples object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sobrane/imagefilter.h"
#include "sobrane/kelosequenceparams.h"
#include "sobrane/pixelsampler.h"

using namespace KUtils;

TEST(PixelSamplerSettings, TakeTheRatesOfTheChosenImageSampler) {
  struct Case {
    int type, fixed, base, fine, minRate, maxRate;
    int minSamples, maxSamples;
  };
  // The columns are the type, the fixed, base and fine subdivs, the two rates, then the expected
  // minimum and maximum. Each row also fills the fields of the types it does not choose, which
  // must have no effect.
  const Case cases[] = {
      {0, 3, 1, 4, 0, 2, 9, 9},     // fixed rate: subdivs squared
      {0, 0, 1, 4, 0, 2, 1, 1},     // subdivs below 1 count as 1
      {1, 3, 2, 5, 0, 2, 4, 25},    // two-level: base and fine subdivs squared
      {1, 3, 3, 2, 0, 2, 9, 9},     // a fine rate below the base takes the base
      {2, 3, 1, 4, -1, 2, 2, 16},   // adaptive subdivision: 4^rate, rates below 0 as 0,
                                    // and two samples at least to compare
      {1, 3, 1, 4, 0, 2, 2, 16},
      {2, 3, 1, 4, 1, 1, 4, 4},
  };
  for (const Case& c : cases) {
    KeloSequenceParams params;
    params.imageSampler_type = c.type;
    params.fixedRate_subdivs = c.fixed;
    params.twoLevel_baseSubdivs = c.base;
    params.twoLevel_fineSubdivs = c.fine;
    params.adaptiveSubdivision_minRate = c.minRate;
    params.adaptiveSubdivision_maxRate = c.maxRate;
    PixelSamplerSettings settings = PixelSamplerSettings::fromParams(params, nullptr);
    EXPECT_EQ(settings.minSamples, c.minSamples) << "type " << c.type;
    EXPECT_EQ(settings.maxSamples, c.maxSamples) << "type " << c.type;
  }
}

namespace {

// A tent of half-width 1.5 pixels.
class TentFilter : public ImageFilter {
public:
  double getSupport() override { return 1.5; }
  float getWeight(float x, float y) override {
    // The product of two tents: an offset of 0.75 along x alone gives 1 - 0.75 / 1.5 = 0.5, and
    // from 1.5 on the weight is zero.
    return std::max(0.0f, 1.0f - std::fabs(x) / 1.5f) * std::max(0.0f, 1.0f - std::fabs(y) / 1.5f);
  }
};

}  // namespace

TEST(PixelSamplerSettings, SpreadSamplesOverTheFilterFootprint) {
  KeloSequenceParams params;
  TentFilter tent;
  PixelSamplerSettings plain = PixelSamplerSettings::fromParams(params, nullptr);
  PixelSamplerSettings filtered = PixelSamplerSettings::fromParams(params, &tent);
  EXPECT_FLOAT_EQ(plain.radius, 0.5f);
  EXPECT_FLOAT_EQ(filtered.radius, 1.5f);
  double lowest = 1e9, highest = -1e9;
  for (int i = 0; i < 64; i++) {
    double sx, sy;
    float time, lens;
    PixelSamples::position(filtered, 10, 20, 77u, i, sx, sy, time, lens);
    lowest = std::min(lowest, sx);
    highest = std::max(highest, sx);
    EXPECT_GE(sy, 20.5 - 1.5);
    EXPECT_LT(sy, 20.5 + 1.5);
  }
  // Pixel 10 has its centre at 10.5, so the footprint runs from 9 to 12. Some of the 64 samples
  // must reach the outer half pixel on each side.
  EXPECT_LT(lowest, 9.5);
  EXPECT_GT(highest, 11.5);
  EXPECT_FLOAT_EQ(PixelSamples::weight(filtered, 10, 20, 10.5, 20.5), 1.0f);
  EXPECT_FLOAT_EQ(PixelSamples::weight(filtered, 10, 20, 11.25, 20.5), 0.5f);
  EXPECT_FLOAT_EQ(PixelSamples::weight(plain, 10, 20, 10.9, 20.1), 1.0f);
}

TEST(PixelSamples, ExceedTheThresholdOnlyWhenSamplesDifferByMore) {
  PixelSamples spread;
  spread.reset();
  spread.addColor(Color(0.5f, 0.5f, 0.5f));
  // A single sample has nothing to differ from, so even a threshold of zero is not exceeded.
  EXPECT_FALSE(spread.exceeds(0.0f));
  spread.addColor(Color(0.5f, 0.55f, 0.5f));
  // Only green differs, by 0.05, which lies between the two thresholds.
  EXPECT_FALSE(spread.exceeds(0.06f));
  EXPECT_TRUE(spread.exceeds(0.04f));
  spread.reset();
  spread.addColor(Color(0.9f, 0.9f, 0.9f));
  // Had reset kept the old range, 0.9 against 0.5 would give a spread of 0.4 and exceed the
  // threshold.
  EXPECT_FALSE(spread.exceeds(0.04f));
}
