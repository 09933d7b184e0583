// The host's tone operator: maps rendered colours for display; the renderer brings it to the
// frame's time before it renders.
#pragma once

#include "host/interval.h"
#include "host/reference.h"

class ToneOperator : public ReferenceTarget {
public:
  // Brings the operator to time t, narrowing valid to where it holds; nothing by default.
  virtual void Update(TimeValue, Interval &) {}
  // Maps the colour of one shaded sample (r, g, b) in place; nothing by default.
  virtual void ScaledToRGB(float energy[3]) { (void)energy; }
};

// The host's linear exposure control: every sample's colour times one scale.
class LinearExposureControl : public ToneOperator {
public:
  explicit LinearExposureControl(float scale) : scale_(scale) {}
  void ScaledToRGB(float energy[3]) override {
    for (int i = 0; i < 3; i++)
      energy[i] *= scale_;
  }
  float scale() const { return scale_; }

private:
  float scale_;
};
