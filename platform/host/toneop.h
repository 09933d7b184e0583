// The host's tone operator: maps rendered colours for display; the renderer brings it to the
// frame's time before it renders.
#pragma once

#include "host/baseinterface.h"
#include "host/interval.h"
#include "host/reference.h"

class ToneOperator : public ReferenceTarget {
public:
  // Brings the operator to time t, narrowing valid to where it holds; nothing by default.
  virtual void Update(TimeValue, Interval &) {}
  // Maps the colour of one shaded sample (r, g, b) in place; nothing by default.
  virtual void ScaledToRGB(float energy[3]) { (void)energy; }
  // The physical value of one display unit at t (candelas per unit); 1500 by default.
  virtual float GetPhysicalUnit(TimeValue, Interval &) { return 1500.0f; }
  // A physical value in the operator's display scale: energy over the physical unit at time 0.
  virtual float ScalePhysical(float energy) {
    Interval valid = FOREVER;
    return energy / GetPhysicalUnit(0, valid);
  }
};

inline const Interface_ID TONE_OPERATOR_INTERFACE(0x1563269C, 0x7EC41D84);

// The host's tone-operator interface (GetCOREInterface()->GetInterface): the scene's operator.
class ToneOperatorInterface : public BaseInterface {
public:
  Interface_ID GetID() override { return TONE_OPERATOR_INTERFACE; }
  // The scene's tone operator; null for none.
  ToneOperator *GetToneOperator();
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
