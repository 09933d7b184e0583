/*
 * Carries moving strands through three levels: a face generates strands from its corners, a strand
 * is divided into segments, and a segment is what a ray meets. Motion is linear, kept as a place
 * at time 0 and a velocity, so a point at time t is base + velocity * t. A face regenerates its
 * strands for boxes and splits, while compile stores them in records that strands and segments
 * read until the face's releaseCompiled frees them. Ids count up from the parent's firstId, which
 * leads from a hit back to its segment and strand.
 */
#include "movingstrandprimitives.h"

#include "strandgeometry.h"
#include "strandlists.h"
#include "strandribbon.h"
#include "strandscratch.h"

#include "foundation/blockpool.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using KUtils::GeometryCollector;
using KUtils::MovingBox;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// Extends left and right by the parts of a moving strand's segments, or of one segment, on either
// side.
void splitMovingStrand(int numKnots, const Vector *p, const Vector *s, const Vector *t, const Vector *vp,
                       const Vector *vs, const Vector *vt, float time0, float time1, int code, float position,
                       MovingBox &left, MovingBox &right) {
  // The corner built from the velocities serves as the velocity of the corner built from the
  // positions. That needs the same knot and corner on both sides and a crossSectionCorner that is
  // linear in its vectors.
  forEachSegmentCornerPair(numKnots, [&](int ja, int ca, int jb, int cb) {
    splitMovingEdge(crossSectionCorner(p, s, t, ja, ca), crossSectionCorner(p, s, t, jb, cb),
                    crossSectionCorner(vp, vs, vt, ja, ca), crossSectionCorner(vp, vs, vt, jb, cb), code, position,
                    time0, time1, left, right);
  });
}

// Starts a moving box over [time0, time1] with both boxes empty.
void openInterval(MovingBox &box, float time0, float time1) {
  box.init();
  box.t0 = time0;
  box.t1 = time1;
}

}  // namespace

BlockPool &MovingStrandSegment::pool() {
  // Made at the first call and shared by all segments; a block holds the object and the pool's
  // header word.
  static BlockPool segments(sizeof(MovingStrandSegment) + BlockPool::headerWordBytes, 1);
  return segments;
}

MovingStrand &MovingStrandSegment::strand() const { return *static_cast<MovingStrand *>(owner); }

namespace {

SegmentKnots knotsAt(const MovingStrand &strand, int j, float time) {
  // time is the ray's own time and not an offset from time0, because generateMoving has already
  // moved the bases back to time 0.
  const auto at = [&](const Vector *base, const Vector *velocity, int k) { return base[k] + velocity[k] * time; };
  return SegmentKnots{at(strand.basePositions, strand.velocityPositions, j), at(strand.baseS, strand.velocityS, j),
                      at(strand.baseT, strand.velocityT, j),         at(strand.basePositions, strand.velocityPositions, j + 1),
                      at(strand.baseS, strand.velocityS, j + 1),     at(strand.baseT, strand.velocityT, j + 1)};
}

}  // namespace

Vector *MovingStrandSegment::getGNormal(Vector *out, RaycastRecord *rc) {
  // Rebuilds the two knots at the ray's time and reads the hit coordinates from the record, so it
  // has to follow a hit that intersect has written.
  const MovingStrand &parent = strand();
  *out = strandNormal(knotsAt(parent, id - parent.firstId, rc->time), rc->direction, rc->hit.bary[0], rc->hit.bary[1],
                      rc->hit.extra[0], rc->hit.extra[1], parent.geometry->strandGenerator().getFlatNormals());
  return out;
}

int MovingStrandSegment::intersect(RaycastRecord *rc) {
  // Id and owner both have to match before the segment is passed over.
  if (id == rc->skipId && owner == rc->skipOwner) return 0;
  const MovingStrand &parent = strand();
  const float time = rc->time;
  // The product is positive just when time lies outside the interval. For 0 to 0.5, time 0.75
  // gives 0.75 * 0.25 and is turned away, while 0.5 gives zero and passes, so a ray on the border
  // is tested by the geometries on both sides and slips through neither.
  if ((time - parent.time0) * (time - parent.time1) > 0.0f) return 0;
  RibbonCrossing crossing;
  if (!crossRibbon(knotsAt(parent, id - parent.firstId, time), *rc, crossing)) return 0;
  // One quadrilateral, its edges included.
  if (crossing.e1 * crossing.e3 < 0.0f) return 0;
  // Together with the test above this asks for four edge values of one sign, zeros allowed. All
  // negative passes as well as all positive, so the ribbon is hit from both sides.
  if (!(crossing.e4 * crossing.e2 >= 0.0f && crossing.e1 * crossing.e4 >= 0.0f && crossing.e3 * crossing.e2 >= 0.0f))
    return 0;
  float u, v;
  ribbonCoordinates(crossing, u, v);
  // The depth of a round strand of the radius interpolated at the hit, in units of the direction:
  // zero at the ribbon's edges, the radius on its centre line.
  const float radiusSquared = crossing.r0Squared + v * (crossing.r1Squared - crossing.r0Squared);
  // With u = 0.6, a squared radius of 0.25 and a direction of length 1 the depth is sqrt(0.64 *
  // 0.25) = 0.4. The max keeps a u rounded slightly past 1 from giving the root of a negative
  // number.
  const float depth =
      std::sqrt(std::max(0.0f, (1.0f - u * u) * radiusSquared / rc->direction.lengthSqr()));
  writeRibbonHit(*rc, this, crossing.distance, crossing, u, v);
  // MovingStrandGeometry::getSurfaceInfo reads the depth from here.
  rc->hit.bary[2] = depth;
  return 1;
}

void MovingStrandSegment::getBBox(MovingBox &out) {
  const MovingStrand &parent = strand();
  const int j = id - parent.firstId;
  openInterval(out, parent.time0, parent.time1);
  // The first box bounds the corners moved back to time 0, the second their velocities. The first
  // plus t times the second encloses the segment as long as t is not negative, which the interval
  // fractions from MovingFurInstance keep to.
  for (int knot = j; knot <= j + 1; knot++)
    for (int c = 0; c < 4; c++) {
      out.box[0] += crossSectionCorner(parent.basePositions, parent.baseS, parent.baseT, knot, c);
      out.box[1] += crossSectionCorner(parent.velocityPositions, parent.velocityS, parent.velocityT, knot, c);
    }
}

void MovingStrandSegment::splitBox(int code, float position, MovingBox &left, MovingBox &right) {
  const MovingStrand &parent = strand();
  const int j = id - parent.firstId;
  left.init();
  right.init();
  // Two knots from j on are just this segment; the strand's splitBox passes its full count to the
  // same function.
  splitMovingStrand(2, parent.basePositions + j, parent.baseS + j, parent.baseT + j, parent.velocityPositions + j,
                    parent.velocityS + j, parent.velocityT + j, parent.time0, parent.time1, code, position, left,
                    right);
  closeSplit(code, position, left, right);
}

BlockPool &MovingStrand::pool() {
  static BlockPool strands(sizeof(MovingStrand) + BlockPool::headerWordBytes, 1);
  return strands;
}

void MovingStrand::getBBox(MovingBox &out) {
  const int numKnots = geometry->strandGenerator().getNumKnots();
  openInterval(out, time0, time1);
  for (int j = 0; j < numKnots; j++)
    for (int c = 0; c < 4; c++) {
      out.box[0] += crossSectionCorner(basePositions, baseS, baseT, j, c);
      out.box[1] += crossSectionCorner(velocityPositions, velocityS, velocityT, j, c);
    }
}

void MovingStrand::splitBox(int code, float position, MovingBox &left, MovingBox &right) {
  left.init();
  right.init();
  splitMovingStrand(geometry->strandGenerator().getNumKnots(), basePositions, baseS, baseT, velocityPositions,
                    velocityS, velocityT, time0, time1, code, position, left, right);
  closeSplit(code, position, left, right);
}

int MovingStrand::compile(GeometryCollector *collector, int threadIndex) {
  return compileSegments<MovingStrandSegment>(*this, geometry->strandGenerator().getNumKnots(), collector,
                                              threadIndex);
}

int MovingStrand::releaseCompiled(GeometryCollector *collector, int threadIndex) {
  return releaseSegments(*this, collector, threadIndex);
}

void MovingStrandFace::setup(int count, const Vector cornerPositions0[3], const Vector cornerPositions1[3],
                             const Vector cornerNormals0[3], const Vector cornerNormals1[3], float sampleTime0,
                             float sampleTime1, StrandGeometry *geometry, int faceId) {
  owner = geometry;
  id = faceId;
  strandsHead = strandsTail = nullptr;
  strandCount = count;
  time0 = sampleTime0;
  time1 = sampleTime1;
  for (int c = 0; c < 3; c++) {
    corners0[c] = cornerPositions0[c];
    normals0[c] = cornerNormals0[c];
    corners1[c] = cornerPositions1[c];
    normals1[c] = cornerNormals1[c];
  }
  // Marks the strand ids as not yet reserved; compile tests for it.
  firstId = -1;
}

StrandGeometry &MovingStrandFace::geometry() const { return *static_cast<StrandGeometry *>(owner); }

Vector *MovingStrandFace::getHitStrandInfo(Vector *out, const RaycastRecord *rc, float &w) const {
  return hitStrandInfo<MovingStrand>(geometry().strandGenerator(), id, firstId, rc, out, w);
}

void MovingStrandFace::interpolateFaceCorners(float time, Vector out[3]) const {
  // 0 at time0 and 1 at time1: on an interval from 0.5 to 1, time 0.75 weighs both samples by one
  // half. The interval must not be empty.
  const float f = (time - time0) / (time1 - time0);
  for (int c = 0; c < 3; c++) out[c] = corners0[c] * (1.0f - f) + corners1[c] * f;
}

// Generates strand i on both samples' corners, with the second result written to the velocity
// arrays and turned into velocities in place. A 0 means that one of the two was not generated; the
// arrays may then be partly filled and must not be read.
int MovingStrandFace::generateMoving(int i, Vector *p, Vector *s, Vector *t, Vector *vp, Vector *vs, Vector *vt) const {
  const StrandGenerator &generator = geometry().strandGenerator();
  if (!generator.generateStrand(id, i, corners0, normals0, p, s, t)) return 0;
  if (!generator.generateStrand(id, i, corners1, normals1, vp, vs, vt)) return 0;
  const float span = time1 - time0;
  const auto split = [&](Vector *base, Vector *velocity) {
    for (int k = 0; k < generator.getNumKnots(); k++) {
      // On an interval from 0.5 to 1, a coordinate going from 2 to 3 gets the velocity 1 / 0.5 = 2
      // and the base 2 - 2 * 0.5 = 1, which gives 2 and 3 again at the two ends. The velocity has
      // to be worked out first, as it needs the unshifted base.
      velocity[k] = (velocity[k] - base[k]) / span;
      base[k] -= velocity[k] * time0;
    }
  };
  split(p, vp);
  // getBBox passes null for the cross-section vectors, since it needs positions alone.
  if (s && t) {
    split(s, vs);
    split(t, vt);
  }
  return 1;
}

void MovingStrandFace::getBBox(MovingBox &out) {
  const StrandGenerator &generator = geometry().strandGenerator();
  const int numKnots = generator.getNumKnots();
  const float h = generator.getThickness();
  StrandScratch<2> scratch(numKnots);
  openInterval(out, time0, time1);
  for (int i = 0; i < strandCount; i++) {
    if (!generateMoving(i, scratch[0], nullptr, nullptr, scratch[1], nullptr, nullptr)) continue;
    for (int j = 0; j < numKnots; j++) {
      // In place of real cross sections the knot is padded by the thickness on each axis. The
      // padding does not change with time, so the velocity box below takes the bare velocities.
      out.box[0] += scratch[0][j] - Vector(h, h, h);
      out.box[0] += scratch[0][j] + Vector(h, h, h);
      out.box[1] += scratch[1][j];
    }
  }
}

void MovingStrandFace::splitBox(int code, float position, MovingBox &left, MovingBox &right) {
  const int numKnots = geometry().strandGenerator().getNumKnots();
  // Six arrays: positions, s and t, then the velocities of the three. The split follows the
  // cross-section corners and so needs them all.
  StrandScratch<6> scratch(numKnots);
  left.init();
  right.init();
  for (int i = 0; i < strandCount; i++)
    if (generateMoving(i, scratch[0], scratch[1], scratch[2], scratch[3], scratch[4], scratch[5]))
      splitMovingStrand(numKnots, scratch[0], scratch[1], scratch[2], scratch[3], scratch[4], scratch[5], time0, time1,
                        code, position, left, right);
  closeSplit(code, position, left, right);
}

int MovingStrandFace::compile(GeometryCollector *collector, int threadIndex) {
  StrandGeometry &owningGeometry = geometry();
  const int numKnots = owningGeometry.strandGenerator().getNumKnots();
  StrandScratch<6> scratch(numKnots);
  // Reserved once, so a face compiled again after a release keeps its strand ids. Strands that
  // fail to generate use up an id too, which keeps id - firstId equal to the strand index i.
  if (firstId == -1) firstId = collector->reserveIds(strandCount);
  int made = 0;
  for (int i = 0; i < strandCount; i++) {
    if (!generateMoving(i, scratch[0], scratch[1], scratch[2], scratch[3], scratch[4], scratch[5])) continue;
    auto *record = static_cast<Vector *>(owningGeometry.allocStrandRecord(threadIndex));
    // One copy takes all six arrays, so the scratch arrays must lie one after another in the order
    // of the pointers set below. With 4 knots that is 24 vectors, the velocities starting at the
    // 12th, counted from 0.
    std::memcpy(record, scratch[0], sizeof(Vector) * 6 * static_cast<size_t>(numKnots));
    auto *strand = new (MovingStrand::pool().alloc()) MovingStrand();
    strand->owner = this;
    strand->id = firstId + i;
    strand->geometry = &owningGeometry;
    strand->time0 = time0;
    strand->time1 = time1;
    strand->basePositions = record;
    strand->baseS = record + numKnots;
    strand->baseT = record + 2 * numKnots;
    strand->velocityPositions = record + 3 * numKnots;
    strand->velocityS = record + 4 * numKnots;
    strand->velocityT = record + 5 * numKnots;
    pushChild(strand, strandsHead, strandsTail);
    made++;
  }
  // Handed over once the list is complete.
  addChildren(strandsHead, collector, threadIndex, this);
  // Counts the strands really made, in the same measure that releaseCompiled returns.
  return made * MovingStrand::compiledBytes(numKnots);
}

int MovingStrandFace::releaseCompiled(GeometryCollector *collector, int threadIndex) {
  StrandGeometry &owningGeometry = geometry();
  const int released = releaseChildren(strandsHead, strandsTail, collector, threadIndex, [&](MovingStrand &strand) {
    // basePositions is the start of the record, so freeing it frees the other five arrays with it.
    owningGeometry.freeStrandRecord(strand.basePositions, threadIndex);
  });
  return released * MovingStrand::compiledBytes(owningGeometry.strandGenerator().getNumKnots());
}
