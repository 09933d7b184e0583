// The depth of the pixel mapped onto 0..1 between zdepth_min and zdepth_max: the core hands the
// sample's camera-space z (negative in front of the camera), whose negation is the depth. With
// invert_zdepth near is 1 and far 0; with clamp_zdepth (the base's color_mapping field) the value
// stays in 0..1. A pixel's value is the weighted mean of its samples' mapped depths.
#pragma once

#include "elements/kelotableelement.h"

enum KeloZDepthParam : ParamID {
  zdepth_min = 6,
  zdepth_max = 7,
  clamp_zdepth = 8,
  invert_zdepth = 13,
};

class KeloZDepth final : public KeloTableElement<KeloRenderElement> {
public:
  using KeloTableElement::KeloTableElement;

  int getValueType() override { return KUtils::channelTypeFloat; }
  // Also reads the mapping's range and invert_zdepth.
  void renderBegin(KUtils::KeloRenderer* renderer) override;
  // Mode 0: 0; otherwise the value of nothing seen: 0 inverted, else 1 clamped, else 1e18.
  void zeroValue(void* value, int mode) override;
  // Stores the mapped depth of the z value (does not add).
  void addValue(void* accumulator, const void* value) override;
  // Mode 0 adds value × the mean of the weight; mode 1 keeps the first sample's value.
  void addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                   int mode) override;
  void multiply(void* accumulator, const KUtils::Color* weight, int mode) override;
  void mapValue(void*, const KUtils::ShadeFragment*, KUtils::ColorMapper*, int, double, double) override {}
  // zdepth_min without the fragment that filterOn chooses.
  void getValue(int x, int y, void* out, const KUtils::ShadeFragment* accumulated,
                const KUtils::ShadeFragment* filtered, float weight, int channelIndex) override;
  // A grey of the value.
  void putPixel(int x, int y, const void* value, BMM_Color_fl* out, float alpha) override;

private:
  float zMin = 0.0f;
  float zMax = 500.0f;
  int invert = 1;
};
