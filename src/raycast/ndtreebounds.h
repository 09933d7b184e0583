// How the on-demand trees handle their kind of bounds: a Box for the static tree, a MovingBox for
// the moving one. Split codes are an axis in bits 0-1, plus 4 when a moving split cuts the velocity
// box; a static code is the axis alone.
#pragma once

#include <cmath>
#include <cstdint>

#include "sobrane/box.h"
#include "sobrane/movingbox.h"

template <class Bounds>
struct NDTreeBounds;

namespace ndtreebounds {

// Widens by 2^(e - 16) with e the binary exponent of the value, so the margin follows its size.
inline float widenedByMagnitude(float value, double direction) {
  int exponent = 0;
  std::frexp(static_cast<double>(value), &exponent);
  return static_cast<float>(static_cast<double>(value) + direction * std::ldexp(1.0, exponent - 16));
}

inline void widenByMagnitude(KUtils::Box& box) {
  for (int axis = 0; axis < 3; axis++) {
    box.pmin[axis] = widenedByMagnitude(box.pmin[axis], -1.0);
    box.pmax[axis] = widenedByMagnitude(box.pmax[axis], 1.0);
  }
}

// Widens every side by (|value| + 1) x 1e-4: a clip or a search box that must not lose thin parts.
inline void widenFixed(KUtils::Box& box) {
  for (int axis = 0; axis < 3; axis++) {
    box.pmin[axis] -= (std::fabs(box.pmin[axis]) + 1.0f) * 1e-4f;
    box.pmax[axis] += (std::fabs(box.pmax[axis]) + 1.0f) * 1e-4f;
  }
}

inline void clip(KUtils::Box& box, const KUtils::Box& other) {
  for (int axis = 0; axis < 3; axis++) {
    if (other.pmin[axis] > box.pmin[axis]) box.pmin[axis] = other.pmin[axis];
    if (other.pmax[axis] < box.pmax[axis]) box.pmax[axis] = other.pmax[axis];
  }
}

inline bool invertedOnSomeAxis(const KUtils::Box& box) {
  for (int axis = 0; axis < 3; axis++)
    if (box.pmax[axis] < box.pmin[axis]) return true;
  return false;
}

inline bool contains(const KUtils::Box& outer, const KUtils::Box& inner) {
  for (int axis = 0; axis < 3; axis++)
    if (!(outer.pmin[axis] <= inner.pmin[axis] && inner.pmax[axis] <= outer.pmax[axis])) return false;
  return true;
}

// Bits 16 + axis where the minima differ, 20 + axis where the maxima differ.
inline uint32_t clipBits(const KUtils::Box& child, const KUtils::Box& parent) {
  uint32_t bits = 0;
  for (int axis = 0; axis < 3; axis++) {
    if (child.pmin[axis] != parent.pmin[axis]) bits |= 1u << (16 + axis);
    if (child.pmax[axis] != parent.pmax[axis]) bits |= 1u << (20 + axis);
  }
  return bits;
}

// The axis of the largest absolute extent, x before y and either before z on ties, and that extent.
inline int largestAxis(const KUtils::Box& box, float& extent) {
  const float e[3] = {box.pmax[0] - box.pmin[0], box.pmax[1] - box.pmin[1], box.pmax[2] - box.pmin[2]};
  int axis = std::fabs(e[0]) >= std::fabs(e[1]) ? 0 : 1;
  if (std::fabs(e[2]) > std::fabs(e[axis])) axis = 2;
  extent = e[axis];
  return axis;
}

}  // namespace ndtreebounds

template <>
struct NDTreeBounds<KUtils::Box> {
  // Bytes per entry and per node in the memory figure.
  static constexpr uint64_t kEntryBytes = 32;
  static constexpr uint64_t kNodeBytes = 52;

  static void widenByMagnitude(KUtils::Box& b) { ndtreebounds::widenByMagnitude(b); }
  static void widenFixed(KUtils::Box& b) { ndtreebounds::widenFixed(b); }
  static void clip(KUtils::Box& b, const KUtils::Box& other) { ndtreebounds::clip(b, other); }
  // Nothing to insert or remove.
  static bool isEmpty(const KUtils::Box& b) { return ndtreebounds::invertedOnSomeAxis(b); }
  static void grow(KUtils::Box& b, const KUtils::Box& other) { b += other; }
  static bool contains(const KUtils::Box& outer, const KUtils::Box& inner) {
    return ndtreebounds::contains(outer, inner);
  }
  static uint32_t clipBits(const KUtils::Box& child, const KUtils::Box& parent) {
    return ndtreebounds::clipBits(child, parent);
  }
  static float lo(const KUtils::Box& b, int code) { return b.pmin[code & 3]; }
  static float hi(const KUtils::Box& b, int code) { return b.pmax[code & 3]; }
  // Both ends at or below value; both at or above; value between the ends.
  static bool isBelow(const KUtils::Box& b, int code, float value) {
    return b.pmin[code & 3] <= value && b.pmax[code & 3] <= value;
  }
  static bool isAbove(const KUtils::Box& b, int code, float value) {
    return b.pmin[code & 3] >= value && b.pmax[code & 3] >= value;
  }
  static bool straddles(const KUtils::Box& b, int code, float value) {
    return b.pmin[code & 3] <= value && value <= b.pmax[code & 3];
  }
  static bool isEmptyOnAxis(const KUtils::Box& b, int code) { return !(b.pmin[code & 3] <= b.pmax[code & 3]); }
  // Child 0 ends where child 1 begins along the split axis.
  static bool apart(const KUtils::Box& below, const KUtils::Box& above, int code) {
    return below.pmax[code & 3] <= above.pmin[code & 3];
  }
  // The axis of the largest extent, at the middle of the box.
  static void chooseSplit(const KUtils::Box& b, int& code, float& value) {
    float extent;
    code = ndtreebounds::largestAxis(b, extent);
    value = (b.pmin[code] + b.pmax[code]) * 0.5f;
  }
  // The box at the ray's time; false when the bounds do not exist then.
  static bool at(const KUtils::Box& b, float, KUtils::Box& out) {
    out = b;
    return true;
  }
};

template <>
struct NDTreeBounds<KUtils::MovingBox> {
  static constexpr uint64_t kEntryBytes = 64;
  static constexpr uint64_t kNodeBytes = 84;

  // Both boxes; the times are not widened.
  static void widenByMagnitude(KUtils::MovingBox& b) {
    ndtreebounds::widenByMagnitude(b.box[0]);
    ndtreebounds::widenByMagnitude(b.box[1]);
  }
  static void widenFixed(KUtils::MovingBox& b) {
    ndtreebounds::widenFixed(b.box[0]);
    ndtreebounds::widenFixed(b.box[1]);
  }
  static void clip(KUtils::MovingBox& b, const KUtils::MovingBox& other) { b.clip(other); }
  static bool isEmpty(const KUtils::MovingBox& b) {
    return !(b.t0 < b.t1) ||
           (ndtreebounds::invertedOnSomeAxis(b.box[0]) && ndtreebounds::invertedOnSomeAxis(b.box[1]));
  }
  static void grow(KUtils::MovingBox& b, const KUtils::MovingBox& other) {
    if (other.t0 < b.t0) b.t0 = other.t0;
    if (other.t1 > b.t1) b.t1 = other.t1;
    b.box[0] += other.box[0];
    b.box[1] += other.box[1];
  }
  static bool contains(const KUtils::MovingBox& outer, const KUtils::MovingBox& inner) {
    return outer.t0 <= inner.t0 && inner.t1 <= outer.t1 && ndtreebounds::contains(outer.box[0], inner.box[0]) &&
           ndtreebounds::contains(outer.box[1], inner.box[1]);
  }
  // A side differs where the base or the velocity box differs; the times are not compared.
  static uint32_t clipBits(const KUtils::MovingBox& child, const KUtils::MovingBox& parent) {
    return ndtreebounds::clipBits(child.box[0], parent.box[0]) | ndtreebounds::clipBits(child.box[1], parent.box[1]);
  }
  static float lo(const KUtils::MovingBox& b, int code) { return b.lo(code); }
  static float hi(const KUtils::MovingBox& b, int code) { return b.hi(code); }
  static bool isBelow(const KUtils::MovingBox& b, int code, float value) { return b.isBelow(code, value); }
  static bool isAbove(const KUtils::MovingBox& b, int code, float value) { return b.isAbove(code, value); }
  static bool straddles(const KUtils::MovingBox& b, int code, float value) { return b.straddles(code, value); }
  static bool isEmptyOnAxis(const KUtils::MovingBox& b, int code) { return b.isEmptyOnAxis(code); }
  // Apart at time 0 and at time 1 along the split axis.
  static bool apart(const KUtils::MovingBox& below, const KUtils::MovingBox& above, int code) {
    const int axis = code & 3;
    return below.box[0].pmax[axis] <= above.box[0].pmin[axis] &&
           below.box[0].pmax[axis] + below.box[1].pmax[axis] <= above.box[0].pmin[axis] + above.box[1].pmin[axis];
  }
  // The largest extent of the base box against that of the velocity box; velocity wins ties.
  static void chooseSplit(const KUtils::MovingBox& b, int& code, float& value) {
    float baseExtent, velocityExtent;
    const int baseAxis = ndtreebounds::largestAxis(b.box[0], baseExtent);
    const int velocityAxis = ndtreebounds::largestAxis(b.box[1], velocityExtent);
    const int which = velocityExtent >= baseExtent ? 1 : 0;
    const int axis = which ? velocityAxis : baseAxis;
    code = axis + 4 * which;
    value = (b.box[which].pmin[axis] + b.box[which].pmax[axis]) * 0.5f;
  }
  static bool at(const KUtils::MovingBox& b, float time, KUtils::Box& out) {
    if ((time - b.t0) * (time - b.t1) > 0) return false;
    out = b.at(time);
    return true;
  }
};
