/*
 * Maps camera-space z to a grey depth. renderBegin caches the range, addValue maps one sample,
 * addWeighted and multiply work on values already mapped, and getValue takes the pixel's result
 * from a fragment.
 */
#include "elements/kelozdepth.h"

#include "elements/channelvalue.h"
#include "host/bitmap.h"
#include "sobrane/shadefragment.h"

void KeloZDepth::renderBegin(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::renderBegin(renderer);
  zMin = floatParam(zdepth_min, 0.0f);
  zMax = floatParam(zdepth_max, 500.0f);
  invert = intParam(invert_zdepth, 1);
}

void KeloZDepth::zeroValue(void* value, int mode) {
  storeValue(value, mode == 0 ? 0.0f : invert ? 0.0f : colorMapping ? 1.0f : 1e18f);
}

void KeloZDepth::addValue(void* accumulator, const void* value) {
  const float d = -loadValue<float>(value);
  // With the range 0 to 500, z = -125 is depth 125: inverted (125 - 500) / (0 - 500) = 0.75,
  // otherwise 125 / 500 = 0.25.
  float v = invert ? (d - zMax) / (zMin - zMax) : (d - zMin) / (zMax - zMin);
  if (colorMapping) {
    if (v > 1.0f)
      v = 1.0f;
    else if (v <= 0.0f)
      v = 0.0f;
  }
  storeValue(accumulator, v);
}

void KeloZDepth::addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                             int mode) {
  // Modes other than 0 and 1 leave the accumulator as it was.
  if (mode == 0)
    storeValue(accumulator, loadValue<float>(accumulator) + loadValue<float>(value) * meanWeight(*weight));
  else if (mode == 1 && !notFirst)
    storeValue(accumulator, loadValue<float>(value));
}

void KeloZDepth::multiply(void* accumulator, const KUtils::Color* weight, int) {
  storeValue(accumulator, loadValue<float>(accumulator) * meanWeight(*weight));
}

void KeloZDepth::getValue(int, int, void* out, const KUtils::ShadeFragment* accumulated,
                          const KUtils::ShadeFragment* filtered, float, int index) {
  float v = zMin;
  if (filterOn) {
    if (filtered) filtered->getChannelValue(index, &v);
  } else if (accumulated) {
    accumulated->getChannelValue(index, &v);
    // The accumulated channel is a weighted sum, so it is divided by the weight to give the mean;
    // the filtered value is used as it stands.
    v /= accumulated->weight;
  }
  if (out) storeValue(out, v);
}

void KeloZDepth::putPixel(int, int, const void* value, BMM_Color_fl* out, float alpha) {
  const float v = loadValue<float>(value);
  *out = BMM_Color_fl{v, v, v, alpha};
}
