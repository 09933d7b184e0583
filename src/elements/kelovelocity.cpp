/*
 * Scales each velocity sample by a fixed maximum and measures the frame's real one alongside.
 * renderBegin caches the settings, frameBegin clears the running maximum, addValue raises it, and
 * frameEnd copies it to the block, so the figure is complete only after the frame's last sample.
 */
#include "elements/kelovelocity.h"

#include "elements/channelvalue.h"
#include "host/bitmap.h"
#include "sobrane/vector.h"

#include <algorithm>
#include <cmath>

using KUtils::Vector;

void KeloVelocity::renderBegin(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::renderBegin(renderer);
  maxVelocity = floatParam(max_velocity, 1.0f);
  ignoreZ = intParam(ignore_z_direction, 1);
}

void KeloVelocity::frameBegin(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::frameBegin(renderer);
  runningMaximum.store(0.0f);
}

void KeloVelocity::frameEnd(KUtils::KeloRenderer* renderer) {
  KeloRenderElement::frameEnd(renderer);
  // A block without this parameter gives a negative index, and the write is skipped.
  if (pblock->IDtoIndex(max_velocity_in_last_frame) >= 0)
    pblock->SetValue(max_velocity_in_last_frame, 0, runningMaximum.load());
}

void KeloVelocity::zeroValue(void* value, int) { storeValue(value, Vector(0.0f, 0.0f, 0.0f)); }

void KeloVelocity::addValue(void* accumulator, const void* value) {
  Vector v = loadValue<Vector>(value);
  // Dropped before the maximum is taken, so motion in z affects neither the result nor the
  // measured maximum.
  if (ignoreZ) v.z = 0.0f;
  const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  float seen = runningMaximum.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends as soon as this or another thread has stored
  // a value at least as large.
  while (largest > seen && !runningMaximum.compare_exchange_weak(seen, largest, std::memory_order_relaxed)) {
  }
  // With max_velocity 20, (10, -40, 0) becomes (0.5, -2, 0), clamped to (0.5, -1, 0), while the
  // running maximum gets the unscaled 40.
  Vector w = maxVelocity != 0.0f ? v / maxVelocity : Vector(0.0f, 0.0f, 0.0f);
  if (colorMapping) {
    w.x = std::clamp(w.x, -1.0f, 1.0f);
    w.y = std::clamp(w.y, -1.0f, 1.0f);
    w.z = std::clamp(w.z, -1.0f, 1.0f);
  }
  storeValue(accumulator, w);
}

void KeloVelocity::addWeighted(void* accumulator, const void* value, const KUtils::Color* weight, int notFirst,
                               int mode) {
  if (mode == 0)
    storeValue(accumulator, loadValue<Vector>(accumulator) + loadValue<Vector>(value) * meanWeight(*weight));
  else if (mode == 1 && !notFirst)
    storeValue(accumulator, loadValue<Vector>(value));
}

void KeloVelocity::multiply(void* accumulator, const KUtils::Color* weight, int) {
  storeValue(accumulator, loadValue<Vector>(accumulator) * meanWeight(*weight));
}

void KeloVelocity::putPixel(int, int, const void* value, BMM_Color_fl* out, float alpha) {
  *out = signedVectorPixel(value, alpha);
}
