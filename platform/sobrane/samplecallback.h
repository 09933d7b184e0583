// One sample of an integral that the core's sampler averages (glossy lobes, area lights, GI).
#pragma once

#include "sobrane/color.h"

namespace KUtils {

class KeloContext;

// The slot order is binding.
class SampleCallback {
public:
  // Traces one sample through spawned, a context spawned from parent; u in [0, 1) is the sample's
  // first coordinate and spawned's getQMCValue gives the further ones. A rejected sample sets valid
  // to 0 and returns black.
  virtual Color sample(KeloContext& parent, KeloContext& spawned, float u, int& valid) = 0;
  // Scales the callback's own sums; the sampler passes 1 / count after the last sample.
  virtual void scaleResult(float factor) = 0;

protected:
  ~SampleCallback() = default;
};

}  // namespace KUtils
