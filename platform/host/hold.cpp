/*
 * Closes an open undo step and records its label, empty for null.
 */
#include "host/hold.h"

Hold theHold;

void Hold::Accept(const char *label) {
  if (!holding_)
    return;
  holding_ = false;
  accepted_.push_back(label != nullptr ? label : "");
}
