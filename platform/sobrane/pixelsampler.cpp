/*
 * Turns the image sampler settings into a sample range and a footprint, then places, weighs and
 * compares the samples of a pixel. Positions and weights keep nothing in the object; its only
 * state is the colour spread. An object reused for another pixel needs reset first, or the old
 * extremes still count.
 */
#include "sobrane/pixelsampler.h"

#include "sobrane/imagefilter.h"
#include "sobrane/kelosequenceparams.h"
#include "sobrane/qmcsampler.h"

#include <algorithm>

namespace KUtils {

namespace {

int squared(int subdivs) {
  int s = std::max(1, subdivs);
  return s * s;
}

// The clamp bounds the shift: rate 2 gives 16 samples, while rate 9 counts as 6 and gives 4096.
int fourToThe(int rate) { return 1 << (2 * std::clamp(rate, 0, 6)); }

}  // namespace

PixelSamplerSettings PixelSamplerSettings::fromParams(const KeloSequenceParams& params, ImageFilter* filter) {
  PixelSamplerSettings settings;
  switch (params.imageSampler_type) {
    case 1:
      settings.minSamples = squared(params.twoLevel_baseSubdivs);
      settings.maxSamples = std::max(settings.minSamples, squared(params.twoLevel_fineSubdivs));
      settings.threshold = params.twoLevel_threshold;
      break;
    case 2:
      settings.minSamples = fourToThe(params.adaptiveSubdivision_minRate);
      settings.maxSamples = std::max(settings.minSamples, fourToThe(params.adaptiveSubdivision_maxRate));
      settings.threshold = params.adaptiveSubdivision_threshold;
      break;
    default:
      settings.minSamples = settings.maxSamples = squared(params.fixedRate_subdivs);
      break;
  }
  // The spread of one sample is nothing: an adaptive pixel takes two before it decides.
  if (settings.maxSamples > settings.minSamples) settings.minSamples = std::max(2, settings.minSamples);
  settings.filter = filter;
  // A narrower filter still gets samples across the whole pixel.
  if (filter) settings.radius = std::max(0.5f, static_cast<float>(filter->getSupport()));
  return settings;
}

void PixelSamples::position(const PixelSamplerSettings& settings, int x, int y, uint32_t seed, int index,
                            double& sx, double& sy, float& time, float& lens) {
  uint32_t i = static_cast<uint32_t>(index);
  // Other samples move by up to radius: a value of 0.75 with radius 0.5 lands 0.25 past the
  // centre.
  float r = index == 0 ? 0.0f : settings.radius;
  sx = x + 0.5 + (2.0f * qmcValue(i, 0, seed) - 1.0f) * r;
  sy = y + 0.5 + (2.0f * qmcValue(i, 1, seed) - 1.0f) * r;
  time = qmcValue(i, 2, seed);
  lens = qmcValue(i, 3, seed);
}

float PixelSamples::weight(const PixelSamplerSettings& settings, int x, int y, double sx, double sy) {
  if (!settings.filter) return 1.0f;
  return settings.filter->getWeight(static_cast<float>(sx - (x + 0.5)), static_cast<float>(sy - (y + 0.5)));
}

void PixelSamples::reset() { count = 0; }

void PixelSamples::addColor(const Color& c) {
  // The first colour replaces both extremes, so values left from before reset cannot widen the
  // spread.
  if (count++ == 0) {
    lowest = highest = c;
    return;
  }
  lowest = Color(std::min(lowest.r, c.r), std::min(lowest.g, c.g), std::min(lowest.b, c.b));
  highest = Color(std::max(highest.r, c.r), std::max(highest.g, c.g), std::max(highest.b, c.b));
}

bool PixelSamples::exceeds(float threshold) const {
  Color spread = highest - lowest;
  // Strictly greater: equal samples do not exceed a threshold of 0.
  return std::max({spread.r, spread.g, spread.b}) > threshold;
}

}  // namespace KUtils
