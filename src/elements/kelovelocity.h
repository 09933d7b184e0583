// The screen velocity of the pixel, divided by max_velocity and, with clamp_velocity (the base's
// color_mapping field), kept in -1..1 per component; shown as 0.5 × component + 0.5. Each frame
// the largest component that the core handed in goes to max_velocity_in_last_frame, so that the
// next render can take it as its max_velocity.
#pragma once

#include "elements/kelotableelement.h"

#include <atomic>

enum KeloVelocityParam : ParamID {
  clamp_velocity = 8,
  max_velocity = 10,
  max_velocity_in_last_frame = 11,
  ignore_z_direction = 12,
};

class KeloVelocity final : public KeloTableElement<KeloRenderElement> {
public:
  using KeloTableElement::KeloTableElement;

  int getValueType() override { return KUtils::channelTypeVector; }
  // Also reads max_velocity and ignore_z_direction.
  void renderBegin(KUtils::KeloRenderer* renderer) override;
  // Also starts the frame's running maximum at 0.
  void frameBegin(KUtils::KeloRenderer* renderer) override;
  // Writes the frame's running maximum into max_velocity_in_last_frame.
  void frameEnd(KUtils::KeloRenderer* renderer) override;
  void zeroValue(void* value, int mode) override;
  // Stores the scaled velocity (does not add) and raises the running maximum; all render threads
  // call it at once. A max_velocity of 0 scales every velocity to 0.
  void addValue(void* accumulator, const void* value) override;
  // Mode 0 adds value × the mean of the weight; mode 1 keeps the first sample's value.
  void addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                   int mode) override;
  void multiply(void* accumulator, const KUtils::Color* weight, int mode) override;
  void mapValue(void*, const KUtils::ShadeFragment*, KUtils::ColorMapper*, int, double, double) override {}
  void putPixel(int x, int y, const void* value, BMM_Color_fl* out, float alpha) override;

  float getRunningMaximum() const { return runningMaximum.load(); }

private:
  float maxVelocity = 1.0f;
  std::atomic<float> runningMaximum{0.0f};
  int ignoreZ = 1;
};
