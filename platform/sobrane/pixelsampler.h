// How many samples a pixel takes and where: a fixed rate, or an adaptive rate that takes more
// samples where the first ones differ by more than a colour threshold. Sample positions spread
// over the image filter's footprint and are weighed by the filter.
#pragma once

#include <cstdint>

#include "sobrane/color.h"

namespace KUtils {

class ImageFilter;
class KeloSequenceParams;

class PixelSamplerSettings {
public:
  int minSamples = 1;
  int maxSamples = 1;       // equal to minSamples for a fixed rate
  float threshold = 0.0f;   // colour difference between samples that asks for maxSamples
  ImageFilter* filter = nullptr;  // null: every sample weighs 1
  float radius = 0.5f;      // half the footprint of a pixel's samples, pixels

  // From the image sampler settings: type 0 fixed (fixedRate_subdivs squared), type 1 adaptive
  // between twoLevel_baseSubdivs and twoLevel_fineSubdivs squared with twoLevel_threshold, type 2
  // adaptive between 4^adaptiveSubdivision_minRate and 4^adaptiveSubdivision_maxRate samples
  // (rates below 0 count as 0) with adaptiveSubdivision_threshold. An adaptive rate takes at
  // least two samples before it compares them.
  static PixelSamplerSettings fromParams(const KeloSequenceParams& params, ImageFilter* filter);
};

// The running sums of one pixel.
class PixelSamples {
public:
  // Position, time and lens value of sample index of the pixel whose point set seed selects.
  // Sample 0 lies at the pixel's centre, where every filter weighs most, so a pixel never ends
  // with no weight when its other samples fall where a round kernel is zero.
  static void position(const PixelSamplerSettings& settings, int x, int y, uint32_t seed, int index,
                       double& sx, double& sy, float& time, float& lens);
  // The filter weight of a sample at (sx, sy) for pixel (x, y).
  static float weight(const PixelSamplerSettings& settings, int x, int y, double sx, double sy);

  void reset();
  // Adds a sample's colour to the spread that decides whether the pixel takes more samples.
  void addColor(const Color& c);
  // True when the pixel's samples so far differ by more than threshold in some component.
  bool exceeds(float threshold) const;

private:
  Color lowest{0.0f, 0.0f, 0.0f}, highest{0.0f, 0.0f, 0.0f};
  int count = 0;
};

}  // namespace KUtils
