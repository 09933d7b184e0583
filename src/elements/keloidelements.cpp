/*
 * Carries integer ids to pixels without averaging them, since a blend of two ids would name an
 * unrelated third. Ids from the channel pass through addValue, where the last write wins, then
 * addWeighted, where the first sample wins; the render ID skips both and comes from the fragment.
 */
#include "elements/keloidelements.h"

#include "elements/channelvalue.h"
#include "sobrane/shadefragment.h"

#include <algorithm>

BMM_Color_fl idToColor(int id, float alpha) {
  const unsigned bits = static_cast<unsigned>(id);
  unsigned channel[3] = {0, 0, 0};
  // Id 9 has bits 0 and 3, both red, giving 128 + 64 = 192 and so 0.75. The cleared id -1 sets all
  // 24 bits and shows as 255/256 in each channel.
  for (int k = 0; k < 24; k++)
    if (bits & (1u << k)) channel[k % 3] |= 1u << (7 - k / 3);
  return BMM_Color_fl{channel[0] / 256.0f, channel[1] / 256.0f, channel[2] / 256.0f, alpha};
}

void KeloIdElement::clearBuffer(void* buffer, int count) {
  // Setting every byte to 0xff makes each int read as -1.
  std::fill_n(static_cast<unsigned char*>(buffer), static_cast<size_t>(std::max(count, 0)) * sizeof(int), 0xff);
}

void KeloIdElement::putPixel(int, int, const void* value, BMM_Color_fl* out, float alpha) {
  *out = idToColor(loadValue<int>(value), alpha);
}

void KeloRenderID::getValue(int, int, void* out, const KUtils::ShadeFragment* accumulated,
                            const KUtils::ShadeFragment*, float, int) {
  if (out) storeValue(out, accumulated ? accumulated->renderId : -1);
}

void KeloChannelIdElement::zeroValue(void* value, int) { storeValue(value, 0); }

void KeloChannelIdElement::addValue(void* accumulator, const void* value) {
  storeValue(accumulator, loadValue<int>(value));
}

void KeloChannelIdElement::addWeighted(void* accumulator, const void* value, const KUtils::Color*, int notFirst,
                                       int) {
  if (!notFirst) storeValue(accumulator, loadValue<int>(value));
}

void KeloChannelIdElement::getValue(int, int, void* out, const KUtils::ShadeFragment* accumulated,
                                    const KUtils::ShadeFragment*, float, int index) {
  int id = 0;
  if (accumulated) accumulated->getChannelValue(index, &id);
  if (out) storeValue(out, id);
}
