/*
 * Implements the three levels of static strand primitives and the ray test of the lowest. A face
 * grows its strands into scratch arrays, copies each into a knot record from the geometry's store
 * and passes the strand list to the collector; a strand then makes segments, which read their two
 * knots straight from that record. The record must therefore stay until the strand's segments are
 * gone, and goes back to the store when the face is released. The face's own box queries
 * regenerate the strands, so they need no compile first.
 */
#include "staticstrandprimitives.h"

#include "strandgeometry.h"
#include "strandlists.h"
#include "strandribbon.h"
#include "strandscratch.h"

#include "foundation/blockpool.h"
#include "sobrane/raycastrecord.h"

#include <cstring>
#include <new>

using KUtils::Box;
using KUtils::GeometryCollector;
using KUtils::RaycastRecord;
using KUtils::Vector;

namespace {

// The pad of a face's box: the thickness as set, which bounds the strands' radii.
Vector pad(float h) { return Vector(h, h, h); }

// Extends left and right by the long edges of a strand's prisms, or of one segment's.
void splitStrand(int numKnots, const Vector *p, const Vector *s, const Vector *t, int axis, float position,
                 Box &left, Box &right) {
  forEachStrandEdge(numKnots, [&](int j, int c) {
    splitEdge(crossSectionCorner(p, s, t, j, c), crossSectionCorner(p, s, t, j + 1, c), axis, position, left, right);
  });
}

}  // namespace

BlockPool &StaticStrandSegment::pool() {
  // A function-local static, so one pool is made at the first call and shared by the segments of
  // all strands; each block has room for the pool's header word beside the object.
  static BlockPool segments(sizeof(StaticStrandSegment) + BlockPool::headerWordBytes, 1);
  return segments;
}

StaticStrand &StaticStrandSegment::strand() const { return *static_cast<StaticStrand *>(owner); }

Vector *StaticStrandSegment::getGNormal(Vector *out, RaycastRecord *rc) {
  const StaticStrand &parent = strand();
  // Ids run on from the strand's firstId: with firstId 40, segment 42 has j = 2 and lies between
  // knots 2 and 3.
  const int j = id - parent.firstId;
  const SegmentKnots knots{parent.positions[j], parent.s[j],     parent.t[j],
                           parent.positions[j + 1], parent.s[j + 1], parent.t[j + 1]};
  *out = strandNormal(knots, rc->direction, rc->hit.bary[0], rc->hit.bary[1], rc->hit.extra[0], rc->hit.extra[1],
                      parent.geometry->strandGenerator().getFlatNormals());
  return out;
}

int StaticStrandSegment::intersect(RaycastRecord *rc) {
  const StaticStrand &parent = strand();
  const int j = id - parent.firstId;
  const SegmentKnots knots{parent.positions[j], parent.s[j],     parent.t[j],
                           parent.positions[j + 1], parent.s[j + 1], parent.t[j + 1]};
  RibbonCrossing crossing;
  if (!crossRibbon(knots, *rc, crossing)) return 0;
  // Id and owner must both match for the ray to count as starting here. With tMin 0, a crossing at
  // 0.00005 is then dropped, while one at 0.001 still counts.
  if (id == rc->skipId && owner == rc->skipOwner && crossing.distance < rc->tMin + static_cast<double>(1e-4f)) return 0;
  // Two triangles split along the diagonal A+ B-; a twisted ribbon, inside both, is a miss.
  const bool first = crossing.e1 * crossing.e2 > 0.0f && crossing.e2 * crossing.diagonal > 0.0f;
  // The second triangle runs along the shared diagonal the other way, hence the minus sign. Only
  // agreement of signs is tested, so either facing hits; a ray exactly on an edge gives a product
  // of 0 and misses.
  const bool second = -crossing.diagonal * crossing.e3 > 0.0f && crossing.e3 * crossing.e4 > 0.0f;
  // Equal means in neither triangle or in both. With e1, e2 and diagonal all 1, the first holds;
  // e3 = e4 = 1 leaves the second false and the ray hits, e3 = e4 = -1 makes both true and it
  // misses.
  if (first == second) return 0;
  float u, v;
  ribbonCoordinates(crossing, u, v);
  writeRibbonHit(*rc, this, crossing.distance, crossing, u, v);
  return 1;
}

void StaticStrandSegment::getBBox(Box &out) {
  const StaticStrand &parent = strand();
  const int j = id - parent.firstId;
  out.init();
  for (int knot = j; knot <= j + 1; knot++)
    for (int c = 0; c < 4; c++) out += crossSectionCorner(parent.positions, parent.s, parent.t, knot, c);
}

void StaticStrandSegment::splitBox(int axis, float position, Box &left, Box &right) {
  const StaticStrand &parent = strand();
  const int j = id - parent.firstId;
  left.init();
  right.init();
  // Shifting the three arrays by j presents the segment as a strand of two knots, so the same edge
  // loop serves both levels.
  splitStrand(2, parent.positions + j, parent.s + j, parent.t + j, axis, position, left, right);
  closeSplit(axis, position, left, right);
}

BlockPool &StaticStrand::pool() {
  static BlockPool strands(sizeof(StaticStrand) + BlockPool::headerWordBytes, 1);
  return strands;
}

// Forwards to the hit primitive, so rc must already hold a hit on a segment; a strand there would
// call itself without end.
Vector *StaticStrand::getGNormal(Vector *out, RaycastRecord *rc) { return rc->hit.primitive->getGNormal(out, rc); }

Vector *StaticStrand::getNormal(Vector *out, RaycastRecord *rc) { return rc->hit.primitive->getNormal(out, rc); }

void StaticStrand::getBBox(Box &out) {
  const int numKnots = geometry->strandGenerator().getNumKnots();
  out.init();
  // Uses the real cross-section corners from the knot record, so this box can be tighter than the
  // face's, which pads by the full thickness.
  for (int j = 0; j < numKnots; j++)
    for (int c = 0; c < 4; c++) out += crossSectionCorner(positions, s, t, j, c);
}

void StaticStrand::splitBox(int axis, float position, Box &left, Box &right) {
  left.init();
  right.init();
  splitStrand(geometry->strandGenerator().getNumKnots(), positions, s, t, axis, position, left, right);
  closeSplit(axis, position, left, right);
}

int StaticStrand::compile(GeometryCollector *collector, int threadIndex) {
  return compileSegments<StaticStrandSegment>(*this, geometry->strandGenerator().getNumKnots(), collector,
                                              threadIndex);
}

int StaticStrand::releaseCompiled(GeometryCollector *collector, int threadIndex) {
  return releaseSegments(*this, collector, threadIndex);
}

void StaticStrandFace::setup(int count, const Vector cornerPositions[3], const Vector cornerNormals[3],
                             StrandGeometry *geometry, int faceId) {
  owner = geometry;
  id = faceId;
  // The lists are cleared without freeing anything, so a compiled face must be released before it
  // is set up again. Clearing firstId makes the next compile reserve a new run of ids.
  strandsHead = strandsTail = nullptr;
  firstId = -1;
  strandCount = count;
  for (int c = 0; c < 3; c++) {
    corners[c] = cornerPositions[c];
    normals[c] = cornerNormals[c];
  }
}

StrandGeometry &StaticStrandFace::geometry() const { return *static_cast<StrandGeometry *>(owner); }

Vector *StaticStrandFace::getHitStrandInfo(Vector *out, const RaycastRecord *rc, float &w) const {
  return hitStrandInfo<StaticStrand>(geometry().strandGenerator(), id, firstId, rc, out, w);
}

Vector *StaticStrandFace::getGNormal(Vector *out, RaycastRecord *rc) { return rc->hit.primitive->getGNormal(out, rc); }

Vector *StaticStrandFace::getNormal(Vector *out, RaycastRecord *rc) { return rc->hit.primitive->getNormal(out, rc); }

void StaticStrandFace::getBBox(Box &out) {
  const StrandGenerator &generator = geometry().strandGenerator();
  const int numKnots = generator.getNumKnots();
  const Vector h = pad(generator.getThickness());
  StrandScratch<1> scratch(numKnots);
  out.init();
  for (int i = 0; i < strandCount; i++) {
    // Only positions are requested, since the pad stands in for s and t. A slot without a strand
    // adds nothing, so the box can stay empty, which StaticStrandGeometry::init checks for.
    if (!generator.generateStrand(id, i, corners, normals, scratch[0], nullptr, nullptr)) continue;
    for (int j = 0; j < numKnots; j++) {
      // Padding goes both ways: a knot at x = 1 with thickness 0.1 covers 0.9 to 1.1.
      out += scratch[0][j] - h;
      out += scratch[0][j] + h;
    }
  }
}

void StaticStrandFace::splitBox(int axis, float position, Box &left, Box &right) {
  const StrandGenerator &generator = geometry().strandGenerator();
  const int numKnots = generator.getNumKnots();
  // Unlike getBBox, this cuts the prisms' long edges, so it needs the s and t vectors as well.
  StrandScratch<3> scratch(numKnots);
  left.init();
  right.init();
  for (int i = 0; i < strandCount; i++)
    if (generator.generateStrand(id, i, corners, normals, scratch[0], scratch[1], scratch[2]))
      splitStrand(numKnots, scratch[0], scratch[1], scratch[2], axis, position, left, right);
  closeSplit(axis, position, left, right);
}

int StaticStrandFace::compile(GeometryCollector *collector, int threadIndex) {
  StrandGeometry &owningGeometry = geometry();
  const StrandGenerator &generator = owningGeometry.strandGenerator();
  const int numKnots = generator.getNumKnots();
  StrandScratch<3> scratch(numKnots);
  // Reserves an id for each slot, including those that grow no strand, and only once, so a
  // recompiled strand gets its old id back.
  if (firstId == -1) firstId = collector->reserveIds(strandCount);
  int made = 0;
  for (int i = 0; i < strandCount; i++) {
    if (!generator.generateStrand(id, i, corners, normals, scratch[0], scratch[1], scratch[2])) continue;
    auto *record = static_cast<Vector *>(owningGeometry.allocStrandRecord(threadIndex));
    // One copy takes positions, s and t together, which relies on the three scratch arrays lying
    // back to back in that order. With 5 knots, s starts at record + 5 and t at record + 10.
    std::memcpy(record, scratch[0], sizeof(Vector) * 3 * static_cast<size_t>(numKnots));
    auto *strand = new (StaticStrand::pool().alloc()) StaticStrand();
    strand->owner = this;
    // Numbered by slot, not by place in the list: with firstId 200 and slot 1 empty, slots 0 and 2
    // get 200 and 202. The slot is what regenerates the strand from its id.
    strand->id = firstId + i;
    strand->geometry = &owningGeometry;
    strand->positions = record;
    strand->s = record + numKnots;
    strand->t = record + 2 * numKnots;
    pushChild(strand, strandsHead, strandsTail);
    made++;
  }
  addChildren(strandsHead, collector, threadIndex, this);
  // Counts strands made, not slots: 10 strands of 5 knots give 10 * (44 + 180) = 2240.
  return made * StaticStrand::compiledBytes(numKnots);
}

int StaticStrandFace::releaseCompiled(GeometryCollector *collector, int threadIndex) {
  StrandGeometry &owningGeometry = geometry();
  const int released = releaseChildren(strandsHead, strandsTail, collector, threadIndex, [&](StaticStrand &strand) {
    // s and t point into the same record, so handing back positions, its start, frees all three.
    owningGeometry.freeStrandRecord(strand.positions, threadIndex);
  });
  // Matches the compile's count only while the number of knots stays the same in between.
  return released * StaticStrand::compiledBytes(owningGeometry.strandGenerator().getNumKnots());
}
