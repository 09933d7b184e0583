/*
 * Turns a box's three extents into a table of faces weighted by area, from which one coordinate
 * picks both a face and a place across it. Picks read only that stored table, so build must run
 * first and again after an extent changes. Before the first build, no face is found.
 */
#include "lights/boxfacedistribution.h"

#include <algorithm>
#include <cmath>

namespace {

// The unit box from -0.5 to 0.5: each face's origin and its two edges.
struct Face {
  KUtils::Vector origin, first, second;
};

constexpr Face faces[BoxFaceDistribution::faceCount] = {
    {{-0.5f, -0.5f, -0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    {{-0.5f, -0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    {{-0.5f, -0.5f, -0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{-0.5f, 0.5f, -0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{-0.5f, -0.5f, -0.5f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{0.5f, -0.5f, -0.5f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
};

}  // namespace

void BoxFaceDistribution::build(float usize, float vsize, float wsize) {
  sizes[0] = usize;
  sizes[1] = vsize;
  sizes[2] = wsize;
  const KUtils::Vector s(usize, vsize, wsize);
  float weights[faceCount];
  total = 0.0f;
  // Extents of either sign span the same box.
  for (int i = 0; i < faceCount; i++) {
    // Each edge is a unit axis, so its dot product with s is one extent: 2, 1, 1 gives weights 2,
    // 2, 2, 2, 1, 1.
    weights[i] = std::fabs(faces[i].first * s) * std::fabs(faces[i].second * s);
    total += weights[i];
  }
  pickableCount = 0;
  // Zero, NaN and overflowed totals stop here, before the divisions, with pickableCount already 0.
  if (!(total > 0.0f) || !std::isfinite(total)) {
    total = 0.0f;
    for (int i = 0; i < faceCount; i++) probability[i] = cumulative[i] = 0.0f;
    return;
  }
  float sum = 0.0f;
  for (int i = 0; i < faceCount; i++) {
    sum += weights[i];
    probability[i] = weights[i] / total;
    cumulative[i] = sum / total;
  }
  cumulative[faceCount - 1] = total / total;
  for (int i = 0; i < faceCount; i++) {
    // A zero probability would be a divisor in pick.
    if (!(probability[i] > 0.0f)) continue;
    const Face& f = faces[i];
    pickable[pickableCount++] = Pickable{i, cumulative[i], probability[i], f.origin, f.first, f.second};
  }
}

int BoxFaceDistribution::pickFace(float x, float& a) const {
  // For extents 2, 1, 0, x = 0.6 passes face 0's 0.5 and picks face 1, with a = (1 - 0.6) / 0.5 =
  // 0.8.
  const Pickable* face = pick(x, a);
  return face ? face->face : -1;
}
