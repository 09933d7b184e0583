#include "elements/kelozdepth.h"

#include "host/bitmap.h"
#include "sobrane/shadefragment.h"

#include <cstring>

namespace {

float load(const void* value) {
  float v;
  memcpy(&v, value, sizeof v);
  return v;
}

void store(void* value, float v) { memcpy(value, &v, sizeof v); }

float mean(const KUtils::Color& c) { return (c.r + c.g + c.b) / 3.0f; }

}  // namespace

void KeloZDepth::renderBegin(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::renderBegin(renderer);
  zMin = floatParam(zdepth_min, 0.0f);
  zMax = floatParam(zdepth_max, 500.0f);
  invert = intParam(invert_zdepth, 1);
}

void KeloZDepth::zeroValue(void* value, int mode) {
  store(value, mode == 0 ? 0.0f : invert ? 0.0f : colorMapping ? 1.0f : 1e18f);
}

void KeloZDepth::addValue(void* accumulator, const void* value) {
  const float d = -load(value);
  float v = invert ? (d - zMax) / (zMin - zMax) : (d - zMin) / (zMax - zMin);
  if (colorMapping) {
    if (v > 1.0f)
      v = 1.0f;
    else if (v <= 0.0f)
      v = 0.0f;
  }
  store(accumulator, v);
}

void KeloZDepth::addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                             int mode) {
  if (mode == 0)
    store(accumulator, load(accumulator) + load(value) * mean(*weight));
  else if (mode == 1 && !notFirst)
    store(accumulator, load(value));
}

void KeloZDepth::multiply(void* accumulator, const KUtils::Color* weight, int) {
  store(accumulator, load(accumulator) * mean(*weight));
}

void KeloZDepth::getValue(int, int, void* out, const KUtils::ShadeFragment* accumulated,
                          const KUtils::ShadeFragment* filtered, float, int index) {
  float v = zMin;
  if (filterOn) {
    if (filtered) filtered->getChannelValue(index, &v);
  } else if (accumulated) {
    accumulated->getChannelValue(index, &v);
    v /= accumulated->weight;
  }
  if (out) store(out, v);
}

void KeloZDepth::putPixel(int, int, const void* value, BMM_Color_fl* out, float alpha) {
  const float v = load(value);
  *out = BMM_Color_fl{v, v, v, alpha};
}
