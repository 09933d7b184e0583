/*
 * Compares absolute offsets with the half-size: at half-size 0.5, (0.5, -0.5) weighs 1 and (0.6,
 * 0) weighs 0.
 */
#include "renderer/pixelboxfilter.h"

#include <cmath>

float PixelBoxFilter::getWeight(float x, float y) {
  return std::fabs(x) <= halfSize && std::fabs(y) <= halfSize ? 1.0f : 0.0f;
}
