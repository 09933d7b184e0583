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

  // The box at time t: base + t x velocity, corner by corner.
  constexpr Box at(float t) const {
    Box out;
    for (int axis = 0; axis < 3; axis++) {
      out.pmin[axis] = box[0].pmin[axis] + t * box[1].pmin[axis];
      out.pmax[axis] = box[0].pmax[axis] + t * box[1].pmax[axis];
    }
    return out;
  }

  // Split codes name an axis in bits 0-1 and, with bit 2, the velocity box instead of the base box.
  // Minimum and maximum of the box that code names, on its axis.
  constexpr float lo(int code) const { return box[(code >> 2) & 1].pmin[code & 3]; }
  constexpr float hi(int code) const { return box[(code >> 2) & 1].pmax[code & 3]; }

  // 1 when both ends of the named box are at or below value.
  constexpr int isBelow(int code, float value) const { return lo(code) <= value && hi(code) <= value; }
  // 1 when both ends of the named box are at or above value.
  constexpr int isAbove(int code, float value) const { return lo(code) >= value && hi(code) >= value; }
  // 1 when value lies between the ends of the named box, ends included.
  constexpr int straddles(int code, float value) const { return lo(code) <= value && value <= hi(code); }

  // Narrows to the part shared with other: the later start, the earlier end, the larger minima and
  // the smaller maxima of both boxes. The result may be empty.
  constexpr void clip(const MovingBox& other) {
    if (other.t0 > t0) t0 = other.t0;
    if (other.t1 < t1) t1 = other.t1;
    for (int b = 0; b < 2; b++)
      for (int axis = 0; axis < 3; axis++) {
        if (other.box[b].pmin[axis] > box[b].pmin[axis]) box[b].pmin[axis] = other.box[b].pmin[axis];
        if (other.box[b].pmax[axis] < box[b].pmax[axis]) box[b].pmax[axis] = other.box[b].pmax[axis];
      }
  }

  // 1 when no time remains (t0 >= t1) or both boxes are inverted on the axis of code.
  constexpr int isEmptyOnAxis(int code) const {
    const int axis = code & 3;
    return t0 >= t1 || (box[0].pmin[axis] > box[0].pmax[axis] && box[1].pmin[axis] > box[1].pmax[axis]);
  }
};

}  // namespace KUtils
