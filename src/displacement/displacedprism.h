// The prism that a displaced triangle sweeps along its corner normals between a low and a high
// height: its six points (corners at the low height, then at the high one) and nine edges bound
// the primitive before it is compiled.
#pragma once

#include "sobrane/box.h"
#include "sobrane/vector.h"

namespace displacedprism {

// Points 0-2 the corners moved by low along their normals, 3-5 by high.
inline void points(const KUtils::Vector corners[3], const KUtils::Vector normals[3], float low, float high,
                   KUtils::Vector out[6]) {
  for (int k = 0; k < 3; k++) {
    out[k] = corners[k] + normals[k] * low;
    out[k + 3] = corners[k] + normals[k] * high;
  }
}

// Sorts the six points by their signed distances d to a plane: point(i, below, above) for each (a
// point on the plane goes to both), then crossing(a, b, f) for each edge whose ends lie strictly
// on opposite sides, crossing at f from a to b.
template <class Point, class Crossing>
void split(const float d[6], Point point, Crossing crossing) {
  static constexpr int edges[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
  for (int i = 0; i < 6; i++) point(i, d[i] <= 0.0f, d[i] >= 0.0f);
  for (const auto& e : edges) {
    const float da = d[e[0]], db = d[e[1]];
    if (da * db < 0.0f) crossing(e[0], e[1], -da / (db - da));
  }
}

// The parts of the static prism of p on either side of the plane at value on axis; below ends and
// above starts at value on the axis.
inline void splitBox(const KUtils::Vector p[6], int axis, float value, KUtils::Box& below, KUtils::Box& above) {
  below.init();
  above.init();
  float d[6];
  for (int i = 0; i < 6; i++) d[i] = p[i][axis] - value;
  split(
      d,
      [&](int i, bool isBelow, bool isAbove) {
        if (isBelow) below += p[i];
        if (isAbove) above += p[i];
      },
      [&](int a, int b, float f) {
        const KUtils::Vector q = p[a] + (p[b] - p[a]) * f;
        below += q;
        above += q;
      });
  below.pmax[axis] = value;
  above.pmin[axis] = value;
}

}  // namespace displacedprism
