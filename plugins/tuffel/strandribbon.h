// The geometry that static and moving strand primitives share: a segment seen as a flat ribbon
// that turns to face the ray, the normal of the round strand that the ribbon stands for, and the
// edges by which strands are split by a plane.
#pragma once

#include "sobrane/box.h"
#include "sobrane/movingbox.h"
#include "sobrane/vector.h"

namespace KUtils {
class GeometryGenerator;
struct RaycastRecord;
}  // namespace KUtils

// The knots j and j + 1 of a segment: positions and radius vectors.
struct SegmentKnots {
  KUtils::Vector p0, s0, t0, p1, s1, t1;
};

// Where a ray crosses a segment's ribbon plane, with the ribbon's corners seen from the ray.
struct RibbonCrossing {
  double distance;
  KUtils::Vector w0, w1;  // half-width vectors at both knots, perpendicular to strand and ray
  float r0Squared, r1Squared;
  // Triple products of the ray with the edges A+B+, B+B-, B-A-, A-A+ and the diagonal B-A+.
  float e1, e2, e3, e4, diagonal;
};

// Crosses the plane through the segment that faces the ray. 0 when the ray runs parallel to it,
// or the crossing is not strictly inside the record's tested interval or not before its closest
// hit; otherwise fills crossing.
int crossRibbon(const SegmentKnots &knots, const KUtils::RaycastRecord &rc, RibbonCrossing &crossing);
// The across (-1 at the -w edge, +1 at the +w edge) and along (0 at knot j, 1 at knot j + 1)
// coordinates of a crossing inside the ribbon; aligns the signs of the edge values first.
void ribbonCoordinates(RibbonCrossing &crossing, float &u, float &v);
// Writes a hit of segment at distance into rc: u, v and 0 as surface coordinates, w0 and w1
// (w0 again when the second knot has no radius) as the two vectors, and the segment's id.
void writeRibbonHit(KUtils::RaycastRecord &rc, KUtils::GeometryGenerator *segment, double distance,
                    const RibbonCrossing &crossing, float u, float v);
// The normal of the round strand at a hit (u, v, w0 and w1 as the hit recorded them) seen along
// d: the facing direction blended along the segment, and with flat off turned toward the width
// direction by u.
KUtils::Vector strandNormal(const SegmentKnots &knots, const KUtils::Vector &d, float u, float v,
                            const KUtils::Vector &w0, const KUtils::Vector &w1, int flatNormals);

// Sorts the ends of edge a-b into the halves on either side of the plane where coordinate axis
// equals position, and adds the crossing point to both.
void splitEdge(const KUtils::Vector &a, const KUtils::Vector &b, int axis, float position, KUtils::Box &left,
               KUtils::Box &right);
// The same for an edge whose ends move (base points a, b; velocities va, vb) over
// [time0, time1]; code 0 to 2 sorts by base coordinate, 4 to 6 by velocity coordinate.
void splitMovingEdge(const KUtils::Vector &a, const KUtils::Vector &b, const KUtils::Vector &va,
                     const KUtils::Vector &vb, int code, float position, float time0, float time1,
                     KUtils::MovingBox &left, KUtils::MovingBox &right);
// Sets left's maximum and right's minimum on axis to position.
void closeSplit(int axis, float position, KUtils::Box &left, KUtils::Box &right);
void closeSplit(int code, float position, KUtils::MovingBox &left, KUtils::MovingBox &right);

// The sign pairs (alpha, beta) of the four corners P + alpha s + beta t of a strand's square
// cross-section at a knot. The square holds the round cross-section, and so every ribbon that
// turns to face a ray; the four points P +- s, P +- t alone would not, where s and t lie
// diagonal to the axes.
inline constexpr float kCrossSectionSigns[4][2] = {{1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}};

// Corner c of knot j's square cross-section.
inline KUtils::Vector crossSectionCorner(const KUtils::Vector *p, const KUtils::Vector *s, const KUtils::Vector *t,
                                         int j, int c) {
  return p[j] + s[j] * kCrossSectionSigns[c][0] + t[j] * kCrossSectionSigns[c][1];
}

// Calls edge(j, c) for every segment j of a strand of numKnots knots and every corner c of the
// cross-section: the long edges of the strand's prisms.
template <class Edge>
void forEachStrandEdge(int numKnots, Edge edge) {
  for (int j = 0; j + 1 < numKnots; j++)
    for (int c = 0; c < 4; c++) edge(j, c);
}

// Calls edge(ja, ca, jb, cb) for every segment of a strand of numKnots knots and every pair of the
// eight cross-section corners at its two knots. A moving segment's points pair positions with
// velocities, and every such pair can be a corner of the set, not only the long edges' ends: its
// part on one side of a split is bounded only by the crossings of all pairs.
template <class Edge>
void forEachSegmentCornerPair(int numKnots, Edge edge) {
  for (int j = 0; j + 1 < numKnots; j++)
    for (int a = 0; a < 8; a++)
      for (int b = a + 1; b < 8; b++) edge(j + a / 4, a % 4, j + b / 4, b % 4);
}
