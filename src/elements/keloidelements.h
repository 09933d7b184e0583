// The elements whose values are integer ids, shown as id colours: the render ID read from the
// core's fragment, and the material and object ids that arrive through the channel, where a
// pixel keeps the id of its first sample.
#pragma once

#include "elements/kelotableelement.h"
#include "host/bitmap.h"

// The colour of an id: bit k (k < 24) goes to channel k mod 3 (red, green, blue) at bit
// 7 - k / 3 of an 8-bit value, each value divided by 256; bits 24-31 are dropped. So id 1 is red
// 0.5, id 2 green 0.5, id 4 blue 0.5 and id 8 red 0.25.
BMM_Color_fl idToColor(int id, float alpha);

class KeloIdElement : public KeloTableElement<KeloRenderElement> {
public:
  using KeloTableElement::KeloTableElement;

  int getValueType() override { return KUtils::channelTypeId; }
  // Every id -1.
  void clearBuffer(void* buffer, int count) override;
  void multiply(void*, const KUtils::Color*, int) override {}
  void mapValue(void*, const KUtils::ShadeFragment*, KUtils::ColorMapper*, int, double, double) override {}
  void putPixel(int x, int y, const void* value, BMM_Color_fl* out, float alpha) override;
};

// The render ID of the pixel's first sample, from the accumulated fragment; -1 without one.
class KeloRenderID final : public KeloIdElement {
public:
  using KeloIdElement::KeloIdElement;

  int getKind() override { return KUtils::channelKindFragment; }
  void zeroValue(void*, int) override {}
  void addValue(void*, const void*) override {}
  void addWeighted(void*, const void*, const KUtils::Color*, int, int) override {}
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* filtered, float weight, int channelIndex) override;
};

// The material ID and the object ID: the id written last into a sample, the first sample's for
// the pixel; 0 where nothing wrote one.
class KeloChannelIdElement final : public KeloIdElement {
public:
  using KeloIdElement::KeloIdElement;

  void zeroValue(void* value, int mode) override;
  void addValue(void* accumulator, const void* value) override;
  // Takes the value only for the first sample (notFirst 0).
  void addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                   int mode) override;
  // The accumulated fragment's id, never divided; 0 without that fragment.
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* filtered, float weight, int channelIndex) override;
};
