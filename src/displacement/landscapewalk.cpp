// The ray walk of the height grid: the ray is clipped against a face's prism, the part inside is
// cut into spans that are straight in texture space and lie in one tile, and each span walks the
// min/max tree front to back down to single cells. Everything lives on the caller's stack.
#include "displacement/landscapegrid.h"

#include <algorithm>
#include <cmath>

#include "displacement/landscapetriangle.h"

using KUtils::Vector;

namespace {

// kEps widens range tests and marks spans too short to divide by, kOne is 1 with that slack, and a
// denominator below kTiny counts as zero.
constexpr double kEps = 1e-6f;
constexpr double kOne = 1.000001f;
constexpr double kTiny = 1e-12f;

// Where the ray crosses the prism's boundary: the weights on the face, the height and the
// distance.
struct Crossing {
  double b1, b2, h, t;
};

struct Vec {
  double x, y, z;
  Vec(const Vector& v) : x(v.x), y(v.y), z(v.z) {}
  Vec(double x, double y, double z) : x(x), y(y), z(z) {}
  Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec operator*(double f) const { return {x * f, y * f, z * f}; }
  double operator*(const Vec& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec operator^(const Vec& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

// The crossings of the ray with the side swept by the edge from A to B (points P(s) + h N(s));
// each gives (s, h, t) to add.
template <class Add>
void intersectPrismSide(const Vec& pa, const Vec& na, const Vec& pb, const Vec& nb, const Vec& origin,
                        const Vec& direction, double hMin, double hMax, Add add) {
  // The ray meets the side where P(s) - origin, N(s) and the direction lie in one plane. That
  // triple product is a s² + b s + c, since P and N are both linear in s.
  const Vec dp = pb - pa, dn = nb - na, rel = pa - origin;
  const Vec dnxd = dn ^ direction, naxd = na ^ direction;
  const double a = dp * dnxd;
  const double b = dp * naxd + rel * dnxd;
  const double c = rel * naxd;
  auto inRange = [](double s) { return s >= -kEps && s <= kOne; };
  auto tryS = [&](double s) {
    // With s known, w + h n = t d is dotted with n and with d, which leaves two equations for h
    // and t. g is minus the squared length of n ^ d, near zero when the normal runs along the ray;
    // the negated test drops NaN as well.
    const Vec w = pa + dp * s - origin, n = na + dn * s;
    const double nd = n * direction, nn = n * n, dd = direction * direction, nw = n * w, dw = direction * w;
    const double g = nd * nd - nn * dd;
    if (!(std::fabs(g) >= kTiny)) return;
    const double h = (dd * nw - dw * nd) / g;
    const double t = (nd * nw - nn * dw) / g;
    if (h >= hMin - kEps && h <= hMax + kEps) add(s, h, t);
  };
  if (std::fabs(a) >= kTiny) {
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) return;
    const double root = std::sqrt(disc);
    const double s1 = (-b - root) / (2.0 * a), s2 = (root - b) / (2.0 * a);
    if (inRange(s1)) tryS(s1);
    if (inRange(s2)) tryS(s2);
    return;
  }
  // A flat side, as with equal normals at both ends, has a = 0 and at most one crossing; with b
  // near zero too, the ray runs along it.
  if (std::fabs(b) < kEps) return;
  const double s = -c / b;
  if (inRange(s)) tryS(s);
}

// The ray against the triangle of corners p + n h: weights and distance, false when parallel.
bool planeAt(const Vec p[3], const Vec n[3], double h, const Vec& origin, const Vec& direction, Crossing& out) {
  // Solves origin + t d = q0 + b1 e1 + b2 e2 by triple products. The weights are not limited here:
  // the caps have theirs checked by the caller, while a slice takes them as they come.
  const Vec q0 = p[0] + n[0] * h, e1 = p[1] + n[1] * h - q0, e2 = p[2] + n[2] * h - q0;
  const Vec normal = e1 ^ e2;
  const double det = normal * direction;
  if (!(std::fabs(det) >= kTiny)) return false;
  const Vec w = q0 - origin, c = w ^ direction;
  out = {(e2 * c) / det, -(e1 * c) / det, h, (normal * w) / det};
  return true;
}

bool finite(const LandscapeGrid::WalkPoint& p) {
  return std::isfinite(p.u) && std::isfinite(p.v) && std::isfinite(p.h) && std::isfinite(p.t);
}

}  // namespace

// Collects where the ray crosses the three swept sides and the two caps, sorts these by distance
// and walks the stretches between neighbours that lie inside the prism. Twisted sides let a ray
// leave and enter again, so there can be several stretches; the nearest goes first and a hit ends
// the search.
int LandscapeGrid::intersectPrism(LandscapeRay& ray) const {
  const LandscapeTriangle& triangle = *ray.triangle;
  const LandscapeFootprint& f = triangle.footprint;
  if (!root || size <= 0) return 0;
  const Vec p[3] = {triangle.corners[0], triangle.corners[1], triangle.corners[2]};
  const Vec n[3] = {triangle.normals[0], triangle.normals[1], triangle.normals[2]};
  const Vec origin(ray.origin), direction(ray.direction);
  const double hMin = f.hMin, hMax = f.hMax;

  // Two crossings for each of three sides and one for each of two caps make eight at most,
  // counting repeated ones.
  Crossing crossings[8];
  int count = 0;
  auto push = [&](double b1, double b2, double h, double t) {
    if (count < 8) crossings[count++] = {b1, b2, h, t};
  };
  intersectPrismSide(p[0], n[0], p[1], n[1], origin, direction, hMin, hMax,
                     [&](double s, double h, double t) { push(s, 0.0, h, t); });
  intersectPrismSide(p[1], n[1], p[2], n[2], origin, direction, hMin, hMax,
                     [&](double s, double h, double t) { push(1.0 - s, s, h, t); });
  intersectPrismSide(p[2], n[2], p[0], n[0], origin, direction, hMin, hMax,
                     [&](double s, double h, double t) { push(0.0, 1.0 - s, h, t); });
  for (double h : {hMin, hMax}) {
    Crossing cap;
    // The slack keeps a ray through the rim between cap and side, which may then count twice with
    // almost no length between.
    if (planeAt(p, n, h, origin, direction, cap) && cap.b1 >= -kEps && cap.b1 <= kOne && cap.b2 >= -kEps &&
        cap.b1 + cap.b2 <= kOne)
      push(cap.b1, cap.b2, cap.h, cap.t);
  }
  for (int i = 1; i < count; i++)
    for (int j = i; j > 0 && crossings[j].t < crossings[j - 1].t; j--) std::swap(crossings[j], crossings[j - 1]);

  const double u0 = f.texU[0], du1 = f.texU[1] - u0, du2 = f.texU[2] - u0;
  const double v0 = f.texV[0], dv1 = f.texV[1] - v0, dv2 = f.texV[2] - v0;
  auto pointOf = [&](const Crossing& c) {
    return WalkPoint{u0 + du1 * c.b1 + du2 * c.b2, v0 + dv1 * c.b1 + dv2 * c.b2, c.h, c.t};
  };
  for (int k = 0; k + 1 < count; k++) {
    const Crossing &near = crossings[k], &far = crossings[k + 1];
    if (!(ray.tMin <= far.t && near.t <= ray.tMax)) continue;
    const double mb1 = (near.b1 + far.b1) * 0.5, mb2 = (near.b2 + far.b2) * 0.5;
    // Crossings do not say whether the ray enters or leaves, so the middle of the stretch decides
    // if it is inside.
    if (!(mb1 >= 0.0 && mb1 <= 1.0 && mb2 >= 0.0 && mb1 + mb2 <= 1.0)) continue;
    if (traceSlices(ray, pointOf(near), pointOf(far), precision)) return 1;
  }
  return 0;
}

// In texture space the ray can bend when the corner normals differ, so the stretch is cut at
// evenly spaced heights and each piece taken as straight. With 8 slices from height 0 to 4 the
// cuts lie at 0.5, 1, up to 3.5. At nearly constant height there is nothing to cut.
int LandscapeGrid::traceSlices(LandscapeRay& ray, const WalkPoint& start, const WalkPoint& end, int slices) const {
  if (!(slices > 1 && std::fabs(end.h - start.h) >= kEps)) return traceTilesU(ray, start, end);
  const LandscapeTriangle& triangle = *ray.triangle;
  const LandscapeFootprint& f = triangle.footprint;
  const Vec p[3] = {triangle.corners[0], triangle.corners[1], triangle.corners[2]};
  const Vec n[3] = {triangle.normals[0], triangle.normals[1], triangle.normals[2]};
  WalkPoint previous = start;
  bool previousValid = true;
  for (int i = 1; i < slices; i++) {
    const double h = start.h + (end.h - start.h) * i / slices;
    Crossing c{0.0, 0.0, h, 0.0};
    WalkPoint point{NAN, NAN, h, NAN};
    if (planeAt(p, n, h, Vec(ray.origin), Vec(ray.direction), c))
      point = {f.texU[0] + (f.texU[1] - f.texU[0]) * c.b1 + (f.texU[2] - f.texU[0]) * c.b2,
               f.texV[0] + (f.texV[1] - f.texV[0]) * c.b1 + (f.texV[2] - f.texV[0]) * c.b2, h, c.t};
    // A slice plane along the ray has no point: the spans beside it are missed.
    const bool valid = finite(point);
    if (previousValid && valid && traceTilesU(ray, previous, point)) return 1;
    previous = point;
    previousValid = valid;
  }
  return previousValid ? traceTilesU(ray, previous, end) : 0;
}

int LandscapeGrid::traceTilesU(LandscapeRay& ray, const WalkPoint& start, const WalkPoint& end) const {
  // A ray of no number reaches no tile.
  if (!finite(start) || !finite(end)) return 0;
  const double n = size;
  const double du = end.u - start.u;
  const int k0 = static_cast<int>(std::floor(start.u / n)), k1 = static_cast<int>(std::floor(end.u / n));
  if (k0 == k1 || std::fabs(du) < kEps || !std::isfinite(du)) return traceTilesV(ray, start, end, k0);
  WalkPoint previous = start;
  // Pieces end at the next tile boundary in the direction of travel. For N = 511 and u from 500 to
  // 1100 the fractions are 11/600 and 522/600, then 1 by the clamp, which also ends the loop.
  for (int k = k0;; k += du > 0.0 ? 1 : -1) {
    const double boundary = (du > 0.0 ? k + 1 : k) * n;
    const double fraction = std::min((boundary - start.u) / du, 1.0);
    const WalkPoint point = start.lerp(end, fraction);
    if (traceTilesV(ray, previous, point, k)) return 1;
    if (fraction >= 1.0) return 0;
    previous = point;
  }
}

// Cuts the piece by rows as traceTilesU does by columns, then moves it into the tile so that its
// coordinates match the tree's. The tile origin goes into the ray beforehand, as traceTree needs
// it to turn a hit back into face coordinates.
int LandscapeGrid::traceTilesV(LandscapeRay& ray, const WalkPoint& start, const WalkPoint& end, int column) const {
  const double n = size;
  const double dv = end.v - start.v;
  const int m0 = static_cast<int>(std::floor(start.v / n)), m1 = static_cast<int>(std::floor(end.v / n));
  const LandscapeFootprint& f = ray.triangle->footprint;
  auto span = [&](const WalkPoint& a, const WalkPoint& b, int row) {
    ray.tileOriginU = column * n;
    ray.tileOriginV = row * n;
    const WalkPoint la{a.u - ray.tileOriginU, a.v - ray.tileOriginV, a.h, a.t};
    const WalkPoint lb{b.u - ray.tileOriginU, b.v - ray.tileOriginV, b.h, b.t};
    return traceTree(f.node, f.rect, ray, la, lb);
  };
  if (m0 == m1 || std::fabs(dv) < kEps || !std::isfinite(dv)) return span(start, end, m0);
  WalkPoint previous = start;
  for (int m = m0;; m += dv > 0.0 ? 1 : -1) {
    const double boundary = (dv > 0.0 ? m + 1 : m) * n;
    const double fraction = std::min((boundary - start.v) / dv, 1.0);
    const WalkPoint point = start.lerp(end, fraction);
    if (span(previous, point, m)) return 1;
    if (fraction >= 1.0) return 0;
    previous = point;
  }
}

// Follows the half nearer to the start and stacks the farther one, so cells come up in order along
// the ray and the first accepted hit is the nearest.
int LandscapeGrid::traceTree(const LandscapeNode* node, LandscapeRect rect, LandscapeRay& ray,
                             const WalkPoint& start, const WalkPoint& end) const {
  struct Entry {
    const LandscapeNode* node;
    WalkPoint start, end;
    LandscapeRect rect;
  };
  // Deeper than any tree of at most 16384 samples per side (depth 2 log2 N + 1) plus the margin.
  constexpr int kStackSize = 64;
  Entry stack[kStackSize];
  int top = 0;
  Entry current{node, start, end, rect};
  LandscapeHit& hit = *ray.hit;
  for (;;) {
    const LandscapeNode* at = current.node;
    const WalkPoint &s = current.start, &e = current.end;
    // The span is straight in height, so with both ends beyond the same limit no point between
    // them can meet the node. Strict comparisons keep a span that touches the limit.
    bool culled = !at || (s.h < at->min && e.h < at->min) || (s.h > at->max && e.h > at->max) ||
                  e.t < ray.tMin || hit.distance < s.t;
    if (!culled && !at->leaf) {
      const int axis = at->axis;
      LandscapeRect& r = current.rect;
      const int lo = axis ? r.y0 : r.x0, hi = axis ? r.y1 : r.x1;
      const int mid = (lo + hi) >> 1;
      const double sc = axis ? s.v : s.u, ec = axis ? e.v : e.u;
      auto lower = [&](LandscapeRect q) {
        (axis ? q.y1 : q.x1) = mid;
        return q;
      };
      auto upper = [&](LandscapeRect q) {
        (axis ? q.y0 : q.x0) = mid;
        return q;
      };
      if ((sc > mid && ec < mid) || (sc < mid && ec > mid)) {
        const WalkPoint m = s.lerp(e, (mid - sc) / (ec - sc));
        if (top < kStackSize) {
          if (sc >= mid)
            stack[top++] = {at->left, m, e, lower(r)};
          else
            stack[top++] = {at->right, m, e, upper(r)};
        }
        // The new entry is complete before it replaces current, which s, e and r refer to.
        current = sc >= mid ? Entry{at->right, s, m, upper(r)} : Entry{at->left, s, m, lower(r)};
      } else if (sc > mid || (sc == mid && ec > mid)) {
        // A start on the cut goes by its end: with mid = 4, a span from 4 to 6 goes right, one
        // from 4 to 2 or staying at 4 goes left.
        current = {at->right, s, e, upper(r)};
      } else {
        current = {at->left, s, e, lower(r)};
      }
      continue;
    }
    if (!culled) {
      const int x = current.rect.x0, y = current.rect.y0;
      const int key = x + size * y;
      const double dt = e.t - s.t;
      // Only distances inside [tMin, bound] count; the rest of the cell is not searched.
      double fMin = 0.0, fMax = 1.0;
      if (dt > 0.0) {
        // For s.t = 10, e.t = 14, tMin = 11 and a bound of 13 this leaves fractions 0.25 to 0.75.
        // A span without length in t keeps 0 to 1.
        fMin = std::max(fMin, (ray.tMin - s.t) / dt);
        fMax = std::min(fMax, (std::min(ray.tMax, hit.distance) - s.t) / dt);
      }
      const float o[3] = {static_cast<float>(s.u), static_cast<float>(s.v), static_cast<float>(s.h)};
      const float d[3] = {static_cast<float>(e.u - s.u), static_cast<float>(e.v - s.v), static_cast<float>(e.h - s.h)};
      float fraction;
      LandscapeHit cell;
      // hit.cell still names the cell to skip: it is overwritten only together with the return.
      if (key != hit.cell && fMin <= fMax &&
          intersectCell(x, y, o, d, static_cast<float>(fMin), static_cast<float>(fMax), fraction, cell,
                        ray.tileOriginU, ray.tileOriginV)) {
        const double distance = s.t + dt * fraction;
        // Tested again in double, since the float fraction may round past a limit.
        if (ray.tMin <= distance && distance <= ray.tMax && distance <= hit.distance) {
          const double hu = s.u + (e.u - s.u) * fraction + ray.tileOriginU;
          const double hv = s.v + (e.v - s.v) * fraction + ray.tileOriginV;
          float w[3];
          ray.triangle->footprint.weights(hu, hv, w);
          hit.distance = distance;
          hit.b0 = w[0];
          hit.b1 = w[1];
          hit.b2 = w[2];
          hit.a = cell.a;
          hit.b = cell.b;
          hit.cellX = cell.cellX;
          hit.cellY = cell.cellY;
          hit.cellTriangle = cell.cellTriangle;
          hit.cell = key;
          return 1;
        }
      }
    }
    if (top == 0) return 0;
    current = stack[--top];
  }
}

// Sets the span's height against the plane of each cell triangle; the gap changes linearly, so it
// closes at one fraction. Only the diagonal is tested, a + b against 1: the span must already be
// cut to the cell, as the tree walk does.
int LandscapeGrid::intersectCell(int x, int y, const float o[3], const float d[3], float fMin, float fMax,
                                 float& fraction, LandscapeHit& hit, double tileOriginU, double tileOriginV) const {
  const float h00 = height(x, y), h10 = height(x + 1, y), h01 = height(x, y + 1), h11 = height(x + 1, y + 1);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  // Takes the height of the hit itself; one under water is dropped alone, so the other triangle or
  // a later cell can still answer.
  auto dry = [&](float f) { return !waterLevelOn || waterLevel <= o[2] + d[2] * f; };
  bool hit0 = false, hit1 = false;
  float f0 = 0.0f, f1 = 0.0f, a0 = 0.0f, b0 = 0.0f, a1 = 0.0f, b1 = 0.0f;
  const float den0 = d[2] - (h10 - h00) * d[0] - (h01 - h00) * d[1];
  if (std::fabs(den0) > 1e-12f) {
    // With h00 = 0, h10 = h01 = 1 at cell (0, 0), o = (0.25, 0.25, 2) and d = (0, 0, -2): den0 =
    // -2 and f0 = (0.25 + 0.25 - 2) / -2 = 0.75, where ray and plane are both at 0.5.
    f0 = ((o[1] - fy) * (h01 - h00) + (o[0] - fx) * (h10 - h00) + (h00 - o[2])) / den0;
    a0 = o[0] + d[0] * f0 - fx;
    b0 = o[1] + d[1] * f0 - fy;
    hit0 = f0 >= fMin && f0 <= fMax && a0 + b0 <= 1.0f && dry(f0);
  }
  const float den1 = d[2] - (h11 - h01) * d[0] - (h11 - h10) * d[1];
  if (std::fabs(den1) > 1e-12f) {
    f1 = ((o[1] - fy - 1.0f) * (h11 - h10) + (o[0] - fx - 1.0f) * (h11 - h01) + (h11 - o[2])) / den1;
    a1 = o[0] + d[0] * f1 - fx;
    b1 = o[1] + d[1] * f1 - fy;
    hit1 = f1 >= fMin && f1 <= fMax && a1 + b1 >= 1.0f && dry(f1);
  }
  // On a tie the lower-left triangle stands.
  if (hit1 && (!hit0 || f1 < f0)) {
    fraction = f1;
    hit.a = 1.0f - a1;
    hit.b = 1.0f - b1;
    hit.cellTriangle = 1.0f;
  } else if (hit0) {
    fraction = f0;
    hit.a = a0;
    hit.b = b0;
    hit.cellTriangle = 0.0f;
  } else {
    return 0;
  }
  // Unlike the key, the corner includes the tile origin, because the normals weight the face with
  // it: x = 3 in tile 1 with N = 511 is 514.
  hit.cellX = static_cast<float>(x + tileOriginU);
  hit.cellY = static_cast<float>(y + tileOriginV);
  return 1;
}
