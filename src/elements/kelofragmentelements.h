// The elements that the core does not accumulate through their channel (kind 1): their pixel
// values are fields of the core's fragment, the filtered fragment's own or the accumulated one's
// divided by its weight. Their value operations do nothing.
#pragma once

#include "elements/kelotableelement.h"
#include "sobrane/vector.h"

class KeloFragmentElement : public KeloTableElement<KeloRenderElement> {
public:
  using KeloTableElement::KeloTableElement;

  int getKind() override { return KUtils::channelKindFragment; }
  void zeroValue(void*, int) override {}
  void addValue(void*, const void*) override {}
  void addWeighted(void*, const void*, const KUtils::Color*, int, int) override {}
  void multiply(void*, const KUtils::Color*, int) override {}
  void mapValue(void*, const KUtils::ShadeFragment*, KUtils::ColorMapper*, int, double, double) override {}

protected:
  // The three floats of field: the filtered fragment's with filterOn, else the accumulated one's
  // per weight; nothing without that fragment or without out.
  void getFragmentField(void* out, const KUtils::ShadeFragment* accumulated, const KUtils::ShadeFragment* filtered,
                        KUtils::Vector (*field)(const KUtils::ShadeFragment&));
};

// The shading normal of the pixel, shown as 0.5 × component + 0.5.
class KeloNormals final : public KeloFragmentElement {
public:
  using KeloFragmentElement::KeloFragmentElement;

  int getValueType() override { return KUtils::channelTypeVector; }
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* filtered, float weight, int channelIndex) override;
  void putPixel(int x, int y, const void* value, BMM_Color_fl* out, float alpha) override;
};

// The alpha colour of the pixel. The own frame buffer keeps its own alpha, so the element takes
// part only without it; registered, it keeps no channel index.
class KeloAlpha final : public KeloFragmentElement {
public:
  using KeloFragmentElement::KeloFragmentElement;

  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* filtered, float weight, int channelIndex) override;
  // Appends the channel and keeps the bitmap and the start time only.
  int registerChannel(KUtils::SequenceData* sequence) override;
  // 0 with the own frame buffer on, else enabled.
  int isEnabled() override;
};
