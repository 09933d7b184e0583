/*
 * Implements how each channel starts, accumulates and reads back a value held in untyped buffers.
 * Samples are added by weight or composed by layer, depending on the mode, and getValue later
 * turns a fragment into the final pixel value. Weighted sums are divided by the weight there, ids
 * are copied, and the image's colour and alpha come straight from the fragment's own terms. The
 * pointers must address values of the type that the channel reports, since nothing here checks it.
 */
#include "renderer/gbufferchannel.h"

#include "foundation/channeltypes.h"
#include "sobrane/shadefragment.h"

#include <cstring>

using KUtils::Color;
using KUtils::ShadeFragment;

namespace {

// Values live in byte buffers of the core, so they are read and written by copy.
template <class T>
T load(const void* value) {
  T result;
  // A byte copy works at any alignment, which reading through a cast pointer would not; T must be
  // trivially copyable.
  memcpy(&result, value, sizeof result);
  return result;
}

template <class T>
void store(void* value, const T& result) {
  memcpy(value, &result, sizeof result);
}

struct TwoFloats {
  float u, v;
};

float mean(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

Color divided(const Color& c, float weight) { return Color(c.r / weight, c.g / weight, c.b / weight); }

// The fragment's stored value of channelIndex, or zero without a fragment.
template <class T>
T storedValue(const ShadeFragment* fragment, int channelIndex) {
  T value{};
  if (fragment) fragment->getChannelValue(channelIndex, &value);
  return value;
}

}  // namespace

void clearChannelBuffer(void* buffer, int count, int elementSize) {
  memset(buffer, 0, static_cast<size_t>(count) * static_cast<size_t>(elementSize));
}

// Four 0xFF bytes make the int -1, so a plain byte fill is enough.
void clearIdBuffer(void* buffer, int count) { memset(buffer, 0xFF, static_cast<size_t>(count) * sizeof(int)); }

void GBufferChannel::clearBuffer(void* buffer, int count) {
  clearChannelBuffer(buffer, count, getChannelTypeSize(getValueType()));
}

void GBufferChannel::addValue(void* accumulator, const void* value) {
  // The size follows from the virtual getValueType, so this one body serves ints, colours and
  // float pairs. The accumulator is overwritten, not added to.
  memcpy(accumulator, value, getChannelTypeSize(getValueType()));
}

void IdChannel::clearBuffer(void* buffer, int count) { clearIdBuffer(buffer, count); }

void IdChannel::zeroValue(void* value, int) { store(value, -1); }

void IdChannel::addWeighted(void* accumulator, const void* value, const Color*, int notFirst, int) {
  // Ids cannot be averaged: 3 and 5 would give 4, the id of something else. Weight and mode are
  // therefore ignored.
  if (!notFirst) store(accumulator, load<int>(value));
}

void IdChannel::getValue(int, int, void* out, const ShadeFragment* accumulated, const ShadeFragment*, float,
                         int channelIndex) {
  store(out, accumulated ? storedValue<int>(accumulated, channelIndex) : -1);
}

void ColorChannel::zeroValue(void* value, int) { store(value, Color(0.0f, 0.0f, 0.0f)); }

void ColorChannel::addWeighted(void* accumulator, const void* value, const Color* weight, int notFirst, int mode) {
  // Samples 0.8 and 0.4 at weight 0.25 each sum to 0.3, which getValue divides by the weight 0.5
  // to give 0.6.
  if (mode == 0)
    store(accumulator, load<Color>(accumulator) + load<Color>(value) * *weight);
  else if (mode == 1 && !notFirst)
    store(accumulator, load<Color>(value));
}

void ColorChannel::multiply(void* accumulator, const Color* weight, int) {
  store(accumulator, load<Color>(accumulator) * *weight);
}

void ColorChannel::getValue(int, int, void* out, const ShadeFragment* accumulated, const ShadeFragment* fragment,
                            float weight, int channelIndex) {
  if (accumulated)
    store(out, divided(storedValue<Color>(accumulated, channelIndex), weight));
  else
    store(out, storedValue<Color>(fragment, channelIndex));
}

void MaterialTransparencyChannel::zeroValue(void* value, int mode) {
  // Mode 1 multiplies layers, so it starts from the neutral factor 1; a sum starts from 0.
  float start = mode == 1 ? 1.0f : 0.0f;
  store(value, Color(start, start, start));
}

void MaterialTransparencyChannel::addWeighted(void* accumulator, const void* value, const Color* weight,
                                              int notFirst, int mode) {
  // Layers of 0.5 and 0.4 give 0.2. The first layer goes to the base class, which in mode 1
  // replaces whatever the accumulator held.
  if (mode == 1 && notFirst)
    store(accumulator, load<Color>(accumulator) * load<Color>(value));
  else
    ColorChannel::addWeighted(accumulator, value, weight, notFirst, mode);
}

void SubPixelWeightChannel::getValue(int, int, void* out, const ShadeFragment* accumulated, const ShadeFragment*,
                                     float weight, int channelIndex) {
  Color value(0.0f, 0.0f, 0.0f);
  if (accumulated) value = divided(storedValue<Color>(accumulated, channelIndex), weight);
  store(out, value);
}

void TwoFloatChannel::zeroValue(void* value, int) { store(value, TwoFloats{0.0f, 0.0f}); }

void TwoFloatChannel::addWeighted(void* accumulator, const void* value, const Color* weight, int notFirst,
                                  int mode) {
  TwoFloats source = load<TwoFloats>(value);
  if (mode == 0) {
    // The weight is a colour but u and v match none of its components, so its mean is used: (0.2,
    // 0.4, 0.6) counts as 0.4.
    float w = mean(*weight);
    TwoFloats sum = load<TwoFloats>(accumulator);
    store(accumulator, TwoFloats{sum.u + w * source.u, sum.v + w * source.v});
  } else if (mode == 1 && !notFirst) {
    store(accumulator, source);
  }
}

void TwoFloatChannel::multiply(void* accumulator, const Color* weight, int) {
  float w = mean(*weight);
  TwoFloats value = load<TwoFloats>(accumulator);
  store(accumulator, TwoFloats{value.u * w, value.v * w});
}

void TwoFloatChannel::getValue(int, int, void* out, const ShadeFragment* accumulated, const ShadeFragment*,
                               float weight, int channelIndex) {
  TwoFloats value{0.0f, 0.0f};
  if (accumulated) {
    value = storedValue<TwoFloats>(accumulated, channelIndex);
    value = TwoFloats{value.u / weight, value.v / weight};
  }
  store(out, value);
}

void RGBColorChannel::getValue(int, int, void* out, const ShadeFragment*, const ShadeFragment* fragment, float,
                               int) {
  store(out, fragment ? fragment->colour + fragment->background : Color(0.0f, 0.0f, 0.0f));
}

void AlphaChannel::getValue(int, int, void* out, const ShadeFragment*, const ShadeFragment* fragment, float, int) {
  store(out, fragment ? fragment->alpha : Color(0.0f, 0.0f, 0.0f));
}

KUtils::RenderChannel* GBufferChannels::get(int index) const {
  return index >= 0 && index < count ? channels[index] : nullptr;
}

KUtils::RenderChannel* GBufferChannels::find(int channelId) const {
  // The ids of the ten channels differ, so at most one entry matches and the order of the search
  // does not matter.
  for (KUtils::RenderChannel* channel : channels)
    if (channel->getChannelId() == channelId) return channel;
  return nullptr;
}
