#include "displacement/looprules.h"

#include "displacement/subdivvisitor.h"

#include <cmath>
#include <type_traits>

using KUtils::Vector;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Rings below this many neighbours, and valences m = k / 2 below half of it, take their cosines,
// sines and Loop weights from tables made once with the same formulas.
constexpr int kTabled = 32;

struct LoopTables {
  float cosine[kTabled][kTabled];  // [count][e]: cos(2 pi e / count)
  float sine[kTabled][kTabled];
  float alpha[kTabled];            // [2 m]
  float limitWeight[kTabled];

  LoopTables() {
    for (int count = 1; count < kTabled; count++)
      for (int e = 0; e < count; e++) {
        float angle = kTwoPi * static_cast<float>(e) / static_cast<float>(count);
        cosine[count][e] = std::cos(angle);
        sine[count][e] = std::sin(angle);
      }
    for (int twiceM = 1; twiceM < kTabled; twiceM++) {
      alpha[twiceM] = loopAlpha(static_cast<float>(twiceM) * 0.5f);
      limitWeight[twiceM] = loopLimitWeight(alpha[twiceM]);
    }
  }
};

// Made at load, so the rules read them without a guard.
const LoopTables kTables;

// A vector's three components and a zero in one register: the ring sums, taken lane by lane,
// round exactly as component by component.
using Lanes = float __attribute__((vector_size(16)));

Lanes lanesOf(const Vector& v) { return Lanes{v.x, v.y, v.z, 0.0f}; }
Vector vectorOf(const Lanes& l) { return Vector(l[0], l[1], l[2]); }

// Loop's alpha for valence m (a multiple of 1/2), and with limit its limit weight G instead.
float valenceWeight(float m, bool limit) {
  int twiceM = static_cast<int>(m * 2.0f);
  if (twiceM < kTabled) return limit ? kTables.limitWeight[twiceM] : kTables.alpha[twiceM];
  float alpha = loopAlpha(m);
  return limit ? loopLimitWeight(alpha) : alpha;
}

// A ring read with its kind fixed at compile time, so the loops over it index entries directly.
template <bool Quad>
struct RingOf {
  const CornerRing& ring;

  int count() const { return Quad ? ring.n + 1 : ring.n; }
  const SubdivVertex& at(int e) const {
    if constexpr (Quad)
      return e == 0 ? ring.opposite() : ring.entries[e - 1];
    else
      return ring.entries[e];
  }
  // Entry e of the cyclic order, e at most a few steps outside it (no division: the rules ask
  // for neighbours of every entry).
  const SubdivVertex& cyclic(int e) const {
    const int c = count();
    while (e < 0) e += c;
    while (e >= c) e -= c;
    return at(e);
  }
};

// body(i, e) for each entry e of a cyclic order of count, the i-th from anchor, in that order: two
// runs, so neither wraps.
template <class Body>
void fromAnchor(int count, int anchor, Body body) {
  for (int e = anchor; e < count; e++) body(e - anchor, e);
  for (int e = 0; e < anchor; e++) body(e + count - anchor, e);
}

// body(view) with the view of ring's kind.
template <class Body>
decltype(auto) withKind(const CornerRing& ring, Body body) {
  return ring.quad ? body(RingOf<true>{ring}) : body(RingOf<false>{ring});
}

// body(view, sets) with the view of ring's kind and its position-set count as a constant.
template <class Body>
void withKindAndSets(const CornerRing& ring, Body body) {
  withKind(ring, [&](const auto& view) {
    if (ring.sets == 2)
      body(view, std::integral_constant<int, 2>{});
    else
      body(view, std::integral_constant<int, 1>{});
  });
}

const SubdivVertex& cyclic(const CornerRing& ring, int e) {
  return withKind(ring, [&](const auto& view) -> const SubdivVertex& { return view.cyclic(e); });
}

// m = f + h / 2 and sum(lambda q) over the whole ring from its anchor, a quad's opposite corner
// included, for Sets position sets.
template <int Sets, bool Quad>
float weightedSum(const RingOf<Quad>& view, Vector sum[2]) {
  float m = 0.0f;
  Lanes first = {}, second = {};
  fromAnchor(view.count(), view.ring.anchor, [&](int, int e) {
    const SubdivVertex& q = view.at(e);
    float lambda = q.flag ? 1.0f : 0.5f;
    m += lambda;
    first += lanesOf(q.pos[0]) * lambda;
    if constexpr (Sets == 2) second += lanesOf(q.pos[1]) * lambda;
  });
  sum[0] = vectorOf(first);
  sum[1] = vectorOf(second);
  return m;
}

// out[s] = value(s) for each position set; with one set the second is a copy of the first.
template <class Value>
void forSets(const CornerRing& ring, Vector out[2], Value value) {
  const Vector first = value(0);
  out[0] = first;
  out[1] = ring.sets == 2 ? value(1) : first;
}

void normalizeIfLonger(Vector& v, float threshold) {
  float length = v.length();
  if (length > threshold) v /= length;
}

// The direction into the surface across a boundary corner.
Vector boundaryAcross(const CornerRing& ring, int s) {
  const Vector& p = ring.centre().pos[s];
  if (ring.n == 2) return ring.entries[0].pos[s] + ring.entries[1].pos[s] - p * 2.0f;
  if (ring.n == 3) return ring.entries[(ring.gapIndex + 1) % 3].pos[s] - p;
  // The other neighbours are taken around the corner from the far side of the gap, so the sine
  // weights run from one border neighbour to the other wherever the gap lies in the ring.
  int c = ring.gap(), count = ring.count();
  float theta = kPi / static_cast<float>(count - 1);
  Vector inner(0.0f, 0.0f, 0.0f);
  for (int k = 1; k <= count - 2; k++) inner += cyclic(ring, c + k).pos[s] * std::sin(static_cast<float>(k) * theta);
  Vector ends = cyclic(ring, c - 1).pos[s] + ring.at(c).pos[s];
  return -(ends * std::sin(theta) + inner * (2.0f * std::cos(theta) - 2.0f));
}

}  // namespace

float loopAlpha(float m) {
  float t = 3.0f + 2.0f * std::cos(kTwoPi / m);
  return (40.0f - t * t) / 64.0f;
}

float loopLimitWeight(float alpha) { return 8.0f * alpha / (8.0f * alpha + 3.0f); }

namespace {

// The limit position and normal of a boundary corner: (q[c-1] + 4 p + q[c]) / 6, and the cross
// product of the direction along the boundary with the one into the surface.
void boundaryLimitInto(const CornerRing& ring, VectorPair& pos, VectorPair& normal) {
  const SubdivVertex& p = ring.centre();
  const int c = ring.gap();
  forSets(ring, pos.v,
          [&](int s) { return (cyclic(ring, c - 1).pos[s] + p.pos[s] * 4.0f + ring.at(c).pos[s]) / 6.0f; });
  forSets(ring, normal.v, [&](int s) {
    Vector along = ring.at(c).pos[s] - cyclic(ring, c - 1).pos[s];
    Vector n = along ^ boundaryAcross(ring, s);
    normalizeIfLonger(n, 1e-12f);
    return n;
  });
}

// The limit normal and position of a closed ring in one pass over its entries from its anchor:
// the tangents sum(cos q), sum(sin q) and the position (1 - G) p + G / m sum(lambda q).
template <int Sets, bool Quad>
void closedLimitWith(const RingOf<Quad>& view, VectorPair& pos, VectorPair& normal) {
  const int count = view.count();
  const bool tabled = count < kTabled;
  const float* cosines = tabled ? kTables.cosine[count] : nullptr;
  const float* sines = tabled ? kTables.sine[count] : nullptr;
  Lanes t1[Sets] = {}, t2[Sets] = {}, sum[Sets] = {};
  float m = 0.0f;
  fromAnchor(count, view.ring.anchor, [&](int i, int e) {
    float c, sn;
    if (tabled) {
      c = cosines[i];
      sn = sines[i];
    } else {
      float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(count);
      c = std::cos(angle);
      sn = std::sin(angle);
    }
    const SubdivVertex& q = view.at(e);
    const float lambda = q.flag ? 1.0f : 0.5f;
    m += lambda;
    for (int s = 0; s < Sets; s++) {
      const Lanes qs = lanesOf(q.pos[s]);
      t1[s] += qs * c;
      t2[s] += qs * sn;
      sum[s] += qs * lambda;
    }
  });
  const float g = valenceWeight(m, true);
  const SubdivVertex& p = view.ring.centre();
  for (int s = 0; s < Sets; s++) {
    Vector n = vectorOf(t1[s]) ^ vectorOf(t2[s]);
    normalizeIfLonger(n, 0.0f);
    normal.v[s] = n;
    pos.v[s] = p.pos[s] * (1.0f - g) + vectorOf(sum[s]) * (g / m);
  }
  if constexpr (Sets == 1) {
    normal.v[1] = normal.v[0];
    pos.v[1] = pos.v[0];
  }
}

// The limit values written straight into a corner's record, which is read back at once: a
// returned pair copied in would be reloaded across the stores that made it.
void limitInto(const CornerRing& ring, VectorPair& pos, VectorPair& normal) {
  if (ring.gap() >= 0) {
    boundaryLimitInto(ring, pos, normal);
    return;
  }
  withKindAndSets(ring,
                  [&](const auto& view, auto sets) { closedLimitWith<decltype(sets)::value>(view, pos, normal); });
}

}  // namespace

VectorPair limitPosition(const CornerRing& ring) {
  VectorPair pos, normal;
  limitInto(ring, pos, normal);
  return pos;
}

VectorPair limitNormal(const CornerRing& ring) {
  VectorPair pos, normal;
  limitInto(ring, pos, normal);
  return normal;
}

void evalCorner(const CornerRing& ring, SubdivVisitor& visitor, const Vector& coords, VectorPair& pos, VectorPair& normal) {
  limitInto(ring, pos, normal);
  float h = 0.0f;
  visitor.displaceVertices(1, &pos, &normal, &coords, &h);
  forSets(ring, pos.v, [&](int s) { return pos.v[s] + normal.v[s] * h; });
}

namespace {

// out[0] = value(0), and with two position sets out[1] = value(1): a refined ring of one set
// keeps its first positions only.
template <int Sets, class Value>
void setEntry(Vector out[2], Value value) {
  out[0] = value(0);
  if constexpr (Sets == 2) out[1] = value(1);
}

template <int Sets, bool Quad>
void refineWith(const RingOf<Quad>& view, SubdivVertex* out, uint32_t skip) {
  const CornerRing& ring = view.ring;
  const SubdivVertex& p = ring.centre();
  const int c = ring.gap();
  const int first = Quad ? 1 : 0;
  const int count = view.count();
  for (int j = 0; j < ring.n; j++) {
    const int e = j + first;
    const SubdivVertex& q = view.at(e);
    SubdivVertex& r = out[j];
    r.flag = q.flag;
    if (j < 32 && (skip >> j & 1u)) continue;
    if (c >= 0 && (e == c - 1 || e == c)) {
      setEntry<Sets>(r.pos, [&](int s) { return (p.pos[s] + q.pos[s]) * 0.5f; });
      continue;
    }
    const SubdivVertex& next = view.at(e + 1 < count ? e + 1 : 0);
    const SubdivVertex& prev = view.at(e > 0 ? e - 1 : count - 1);
    // Both points are summed in pairs that read the same from every corner of their face or edge,
    // so each node that refines one finds the same bits.
    if (!q.flag) {
      setEntry<Sets>(r.pos, [&](int s) { return quadFacePoint(p.pos[s], q.pos[s], next.pos[s], prev.pos[s]); });
      continue;
    }
    // The far side of each face on the edge: a triangle's third corner, or the middle of a quad's
    // two far corners.
    setEntry<Sets>(r.pos, [&](int s) {
      Vector a = next.flag ? next.pos[s] : (next.pos[s] + view.cyclic(e + 2).pos[s]) * 0.5f;
      Vector b = prev.flag ? prev.pos[s] : (prev.pos[s] + view.cyclic(e - 2).pos[s]) * 0.5f;
      return ((p.pos[s] + q.pos[s]) * 3.0f + (a + b)) * 0.125f;
    });
  }
  SubdivVertex& centre = out[ring.n];
  centre.flag = p.flag;
  if (c >= 0) {
    setEntry<Sets>(centre.pos,
            [&](int s) { return (view.cyclic(c - 1).pos[s] + p.pos[s] * 6.0f + view.at(c).pos[s]) * 0.125f; });
    return;
  }
  Vector sum[2];
  float m = weightedSum<Sets>(view, sum);
  float alpha = valenceWeight(m, false);
  setEntry<Sets>(centre.pos, [&](int s) { return p.pos[s] * (1.0f - alpha) + sum[s] * (alpha / m); });
}

}  // namespace

void refineRing(const CornerRing& ring, SubdivVertex* out, uint32_t skip) {
  withKindAndSets(ring, [&](const auto& view, auto sets) { refineWith<decltype(sets)::value>(view, out, skip); });
}
