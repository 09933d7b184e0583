/*
 * Treats a strand segment as a flat strip turned toward the ray, and cuts strand edges at a plane.
 * For a hit, crossRibbon finds the distance and edge values, ribbonCoordinates turns them into u
 * and v, and writeRibbonHit stores these with the width vectors that strandNormal later takes. For
 * a split, edges go through splitEdge or splitMovingEdge first and closeSplit comes last.
 */
#include "strandribbon.h"

#include "sobrane/geometrygenerator.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>
#include <cmath>

using KUtils::Box;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// The half-width at a knot: perpendicular to the strand (s x t) and to the ray, as long as the
// knot's radius; left unscaled when the radius is zero.
Vector halfWidth(const Vector &s, const Vector &t, const Vector &d, float &rSquared) {
  rSquared = (s.lengthSqr() + t.lengthSqr()) * 0.5f;
  Vector w = (s ^ t) ^ d;
  if (rSquared > 0.0f) w *= std::sqrt(rSquared) / w.length();
  return w;
}

float tripleWithRay(const Vector &a, const Vector &b, const Vector &d) { return (a ^ b) * d; }

Vector unit(const Vector &v) { return v / v.length(); }

}  // namespace

int crossRibbon(const SegmentKnots &knots, const RaycastRecord &rc, RibbonCrossing &crossing) {
  const Vector &o = rc.origin, &d = rc.direction;
  const Vector e = knots.p1 - knots.p0;
  // This is d without its part along e, times e's squared length, so facing is zero for a parallel
  // ray and also when both knots coincide.
  const Vector n = e ^ (d ^ e);
  const float facing = d * n;
  if (facing == 0.0f) return 0;
  const double distance = -static_cast<double>((o - knots.p0) * n) / static_cast<double>(facing);
  // A crossing exactly at either end gives a product of 0 and is refused; the negated tests refuse
  // a NaN distance too.
  if (!((distance - rc.segmentStart) * (distance - rc.segmentEnd) < 0.0) || !(distance < rc.hit.distance)) return 0;

  crossing.distance = distance;
  crossing.w0 = halfWidth(knots.s0, knots.t0, d, crossing.r0Squared);
  crossing.w1 = halfWidth(knots.s1, knots.t1, d, crossing.r1Squared);
  const Vector aPlus = knots.p0 + crossing.w0 - o, aMinus = knots.p0 - crossing.w0 - o;
  const Vector bPlus = knots.p1 + crossing.w1 - o, bMinus = knots.p1 - crossing.w1 - o;
  crossing.e1 = tripleWithRay(aPlus, bPlus, d);
  crossing.e2 = tripleWithRay(bPlus, bMinus, d);
  crossing.e3 = tripleWithRay(bMinus, aMinus, d);
  crossing.e4 = tripleWithRay(aMinus, aPlus, d);
  // The diagonal parts the ribbon into triangles A+B+B- and B-A-A+, which see it with opposite
  // signs. Returning 1 does not yet mean that the ray passes inside either.
  crossing.diagonal = tripleWithRay(bMinus, aPlus, d);
  return 1;
}

void ribbonCoordinates(RibbonCrossing &crossing, float &u, float &v) {
  if (crossing.e1 * crossing.e3 < 0.0f) crossing.e3 = -crossing.e3;
  if (crossing.e4 * crossing.e2 < 0.0f) crossing.e4 = -crossing.e4;
  // The opposite edge's value is the numerator: e1 = 1 and e3 = 3 give 0.75, so u = 0.5, nearer
  // the +w edge.
  u = (crossing.e3 / (crossing.e1 + crossing.e3) - 0.5f) * 2.0f;
  v = crossing.e4 / (crossing.e2 + crossing.e4);
}

void writeRibbonHit(RaycastRecord &rc, KUtils::GeometryGenerator *segment, double distance,
                    const RibbonCrossing &crossing, float u, float v) {
  rc.hit.distance = distance;
  rc.hit.primitive = segment;
  rc.hit.bary[0] = u;
  rc.hit.bary[1] = v;
  rc.hit.bary[2] = 0.0f;
  rc.hit.extra[0] = crossing.w0;
  // A tip without radius has no width direction, and strandNormal divides by the length of the
  // blend, which would vanish at v = 1.
  rc.hit.extra[1] = crossing.r1Squared > 0.0f ? crossing.w1 : crossing.w0;
  rc.hit.id = segment->id;
}

Vector strandNormal(const SegmentKnots &knots, const Vector &d, float u, float v, const Vector &w0, const Vector &w1,
                    int flatNormals) {
  const Vector c0 = knots.s0 ^ knots.t0, c1 = knots.s1 ^ knots.t1;
  // Perpendicular to the strand and pointing against d. The length grows with the radius, hence
  // the scaling to unit length before the blend.
  const Vector f0 = c0 ^ (c0 ^ d);
  const Vector f1 = c1.lengthSqr() > 1e-12f ? c1 ^ (c1 ^ d) : f0;
  const Vector facing = unit(f0) * (1.0f - v) + unit(f1) * v;
  if (flatNormals) return facing;
  // At u = 0.6 the round normal takes 0.8 of the facing direction and 0.6 of this one.
  const Vector w = w0 * (1.0f - v) + w1 * v;
  // Rounding can carry u a hair past the edges; the root stays real there.
  return unit(facing) * std::sqrt(std::max(0.0f, 1.0f - u * u)) + unit(w) * u;
}

void splitEdge(const Vector &a, const Vector &b, int axis, float position, Box &left, Box &right) {
  const float da = a[axis] - position, db = b[axis] - position;
  if (da <= 0.0f) left += a;
  if (db <= 0.0f) left += b;
  if (da >= 0.0f) right += a;
  if (db >= 0.0f) right += b;
  // Strict, so an end on the plane, already in both halves, adds no crossing. From 1 to 4 with the
  // plane at 2, da = -1 and db = 2 put it a third along.
  if (da * db < 0.0f) {
    const Vector crossing = a - (b - a) * (da / (db - da));
    left += crossing;
    right += crossing;
  }
}

namespace {

void growMoving(MovingBox &box, float time0, float time1, const Vector &base, const Vector &velocity) {
  box.t0 = std::min(box.t0, time0);
  box.t1 = std::max(box.t1, time0);
  box.t0 = std::min(box.t0, time1);
  box.t1 = std::max(box.t1, time1);
  box.box[0] += base;
  box.box[1] += velocity;
}

}  // namespace

void splitMovingEdge(const Vector &a, const Vector &b, const Vector &va, const Vector &vb, int code, float position,
                     float time0, float time1, MovingBox &left, MovingBox &right) {
  // Code 6 means axis 2 by velocity, code 1 axis 1 by position.
  const int axis = code & 3;
  const bool byVelocity = (code >> 2) & 1;
  const float da = (byVelocity ? va : a)[axis] - position, db = (byVelocity ? vb : b)[axis] - position;
  if (da <= 0.0f) growMoving(left, time0, time1, a, va);
  if (db <= 0.0f) growMoving(left, time0, time1, b, vb);
  if (da >= 0.0f) growMoving(right, time0, time1, a, va);
  if (db >= 0.0f) growMoving(right, time0, time1, b, vb);
  if (da * db < 0.0f) {
    const float f = -da / (db - da);
    const Vector base = a + (b - a) * f, velocity = va + (vb - va) * f;
    const float time = time0 + (time1 - time0) * f;
    growMoving(left, time, time, base, velocity);
    growMoving(right, time, time, base, velocity);
  }
}

// Crossing points are rounded; this puts the shared face exactly on the plane, once all edges are
// in.
void closeSplit(int axis, float position, Box &left, Box &right) {
  left.pmax[axis] = position;
  right.pmin[axis] = position;
}

void closeSplit(int code, float position, MovingBox &left, MovingBox &right) {
  const int which = (code >> 2) & 1, axis = code & 3;
  left.box[which].pmax[axis] = position;
  right.box[which].pmin[axis] = position;
}
