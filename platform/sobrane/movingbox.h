// The core library's bounds of linearly moving points over the interval [t0, t1]: box[0] bounds
// the positions extrapolated to time 0, box[1] the velocities per unit time, so at a time t the
// points lie in box[0] + t·box[1], corner by corner.
#pragma once

#include "sobrane/box.h"

namespace KUtils {

class MovingBox {
public:
  float t0, t1;
  Box box[2];

  // An empty moving box.
  constexpr MovingBox() { init(); }

  // Empties it: t0 1e20, t1 -1e20 and both boxes empty.
  constexpr void init() {
    t0 = 1e20f;
    t1 = -1e20f;
    box[0].init();
    box[1].init();
  }
};

}  // namespace KUtils
