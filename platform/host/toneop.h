// The host's tone operator: maps rendered colours for display; the renderer brings it to the
// frame's time before it renders.
#pragma once

#include "host/interval.h"
#include "host/reference.h"

class ToneOperator : public ReferenceTarget {
public:
  // Brings the operator to time t, narrowing valid to where it holds; nothing by default.
  virtual void Update(TimeValue, Interval &) {}
};
