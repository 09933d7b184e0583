// The regular triangular grid over which displaced triangles tessellate and presample: its
// sampling with edge continuity, its row walk into micro-triangles, where a micro-triangle lies
// in it, and the displaced shading normal. Grid point (i, j) of a grid of resolution g has the
// weights w1 = i / g, w2 = j / g.
#pragma once

#include <cstdint>
#include <utility>

#include "sobrane/vector.h"

namespace displacedgrid {

// Σ w_k v_k: a point or normal of a triangle at its weights w.
inline KUtils::Vector weighted(const KUtils::Vector v[3], const float w[3]) {
  return v[0] * w[0] + v[1] * w[1] + v[2] * w[2];
}

// (1 - f) a + f b for samples and for the grid vertices that carry them.
template <class T>
T blend(const T& a, const T& b, float f) {
  return a * (1.0f - f) + b * f;
}

// Whether grid point (i, j) takes the direct sample at its own weights: inside the triangle, at a
// corner, or on an edge whose own level is the grid's.
inline bool takesDirectSample(const uint8_t levels[3], int i, int j, int g) {
  if (j == 0) return i == g || g == (1 << levels[0]);
  if (i == 0) return j == g || g == (1 << levels[2]);
  return i + j != g || g == (1 << levels[1]);
}

// Bit i set for each point (i, j) of row j that does not take the direct sample: on the first
// row every point but the last when edge 0's level is below the grid's; on a later row but the
// last, its first point by edge 2's level and its last point by edge 1's.
inline uint32_t blendedRowPoints(const uint8_t levels[3], int j, int g) {
  if (j == 0) return g == (1 << levels[0]) ? 0u : (1u << g) - 1u;
  if (j == g) return 0u;
  return (g == (1 << levels[2]) ? 0u : 1u) | (g == (1 << levels[1]) ? 0u : 1u << (g - j));
}

// What direct(w1, w2) gives at grid point (i, j), except on an edge whose own level is below the
// grid's: there the blend of the two neighbouring points of that edge's coarser grid, so the
// faces on both sides of an edge, which share its level, make the same edge points. g is a power
// of two, so scaling by its inverse gives the quotients exactly.
template <class Direct>
auto continuousSample(const uint8_t levels[3], int i, int j, int g, const Direct& direct)
    -> decltype(direct(0.0f, 0.0f)) {
  const float perG = 1.0f / static_cast<float>(g);
  if (takesDirectSample(levels, i, j, g)) return direct(static_cast<float>(i) * perG, static_cast<float>(j) * perG);
  // t runs along the edge from 0 to 1; at(t) is the direct sample there.
  auto onEdge = [&](int level, int step, auto at) {
    const int m = 1 << level;
    const int k = step * m / g;
    const float perM = 1.0f / static_cast<float>(m);
    const float f = (static_cast<float>(step) * perG) * static_cast<float>(m) - static_cast<float>(k);
    const auto first = at(static_cast<float>(k) * perM);
    if (f == 0.0f) return first;
    return blend(first, at(static_cast<float>(k + 1) * perM), f);
  };
  if (j == 0) return onEdge(levels[0], i, [&](float t) { return direct(t, 0.0f); });
  if (i == 0) return onEdge(levels[2], j, [&](float t) { return direct(0.0f, t); });
  return onEdge(levels[1], i, [&](float t) { return direct(t, 1.0f - t); });
}

// Samples the grid row by row, keeping two rows, and emits its g * g triangles in row order: per
// row j >= 1 the upward triangle (0, j-1), (1, j-1), (0, j) with offset (j-1) g, then for
// i = 1 .. g - j the downward (i, j), (i-1, j), (i, j-1) with offset g g + (j-1) g + i and the
// upward (i, j-1), (i+1, j-1), (i, j) with offset (j-1) g + i. sampleRow(j, row) fills row[0 ..
// g - j] and answers how many points it filled: fewer stops the walk once the triangles of the
// points filled are out. emit(a, b, c, offset) gets each triangle. below and row hold g + 1.
template <class Vertex, class SampleRow, class Emit>
void walkTriangles(int g, Vertex* below, Vertex* row, SampleRow sampleRow, Emit emit) {
  if (sampleRow(0, below) <= g) return;
  for (int j = 1; j <= g; j++) {
    const int filled = sampleRow(j, row);
    for (int i = 0; i < filled; i++) {
      if (i == 0) {
        emit(below[0], below[1], row[0], (j - 1) * g);
      } else {
        emit(row[i], row[i - 1], below[i], g * g + (j - 1) * g + i);
        emit(below[i], below[i + 1], row[i], (j - 1) * g + i);
      }
    }
    if (filled <= g - j) return;
    std::swap(below, row);
  }
}

// The weights on the whole grid of the hit at weights w on the micro-triangle at offset.
inline void localBary(int offset, int g, const float w[3], float out[3]) {
  int x[3], y[3];
  if (offset < g * g) {
    const int i = offset % g, r = offset / g;
    x[0] = i, y[0] = r, x[1] = i + 1, y[1] = r, x[2] = i, y[2] = r + 1;
  } else {
    const int o = offset - g * g, i = o % g, r = o / g;
    x[0] = i, y[0] = r + 1, x[1] = i - 1, y[1] = r + 1, x[2] = i, y[2] = r;
  }
  const float gf = static_cast<float>(g);
  out[1] = (w[0] * static_cast<float>(x[0]) + w[1] * static_cast<float>(x[1]) + w[2] * static_cast<float>(x[2])) / gf;
  out[2] = (w[0] * static_cast<float>(y[0]) + w[1] * static_cast<float>(y[1]) + w[2] * static_cast<float>(y[2])) / gf;
  out[0] = 1.0f - out[1] - out[2];
}

// Step of a hundredth of edge's length along edge made perpendicular to the unit normal n; false
// when the edge has no such part.
inline bool normalStep(const KUtils::Vector& edge, const KUtils::Vector& n, KUtils::Vector& step) {
  const KUtils::Vector across = edge - n * (edge * n);
  const float length = across.length();
  if (!(length > 1e-20f) || !(edge.length() > 0.0f)) return false;
  step = across * (0.01f * edge.length() / length);
  return true;
}

// The displaced shading normal at weights l (undisplaced point p) of a triangle with edges e1 and
// e2 and smooth normal n: (2 T1 + (h1+ - h1-) n) x (2 T2 + (h2+ - h2-) n), h(w1, w2, position)
// the height. False, with out untouched, when a step cannot be made.
template <class Height>
bool shadingNormal(const float l[3], const KUtils::Vector& p, const KUtils::Vector& e1, const KUtils::Vector& e2,
                   KUtils::Vector n, Height height, KUtils::Vector& out) {
  constexpr float delta = 0.01f;
  if (n.length() > 1e-12f) n = KUtils::normalize(n);
  KUtils::Vector t1, t2;
  if (!normalStep(e1, n, t1) || !normalStep(e2, n, t2)) return false;
  const float d1 = height(l[1] + delta, l[2], p + t1) - height(l[1] - delta, l[2], p - t1);
  const float d2 = height(l[1], l[2] + delta, p + t2) - height(l[1], l[2] - delta, p - t2);
  out = (t1 * 2.0f + n * d1) ^ (t2 * 2.0f + n * d2);
  return true;
}

}  // namespace displacedgrid
