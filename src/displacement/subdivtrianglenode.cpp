#include "displacement/subdivtrianglenode.h"

#include "displacement/looprules.h"
#include "displacement/ringbuild.h"
#include "displacement/subdivmesh.h"

#include <algorithm>

using KUtils::Vector;

namespace {

// Without a division: these run for every corner of every node.
int prev3(int i) { return i == 0 ? 2 : i - 1; }
int next3(int i) { return i == 2 ? 0 : i + 1; }

// Where the ring of a new vertex starts in its cyclic list (the point on AC first, then A', the
// points across AB, B', the point on BC): at A' for corner 0 of a corner child, at the point on
// BC for corner 1 of a corner child, at the point on AC for a corner of the middle child.
enum class RingStart { atA, atBC, atAC };

}  // namespace

void splitTriangleCorners(const Vector c[3], int k, Vector out[3]) {
  if (k == 3) {
    out[0] = midpoint(c[0], c[2]);
    out[1] = midpoint(c[0], c[1]);
    out[2] = midpoint(c[1], c[2]);
    return;
  }
  Vector corner = c[k];
  out[0] = midpoint(corner, c[next3(k)]);
  out[1] = midpoint(corner, c[prev3(k)]);
  out[2] = corner;
}

void subTriangleCorners(int depth, int path, Vector out[3]) {
  out[0] = Vector(1.0f, 0.0f, 0.0f);
  out[1] = Vector(0.0f, 1.0f, 0.0f);
  out[2] = Vector(0.0f, 0.0f, 1.0f);
  for (int k = depth - 1; k >= 0; k--) {
    Vector split[3];
    splitTriangleCorners(out, getChildIndex(path, k), split);
    std::copy(split, split + 3, out);
  }
}

void SubdivTriangleNode::evalCorners() {
  for (int i = 0; i < 3; i++) {
    if (done[i]) continue;
    CornerRing r{ring[i], n[i], gapIndex[i], nullptr, sets, anchor[i]};
    evalCorner(r, *visitor, cornerBary[i], cornerPos[i], cornerNormal[i]);
    done[i] = 1;
  }
}

void SubdivTriangleNode::refine(SubdivTriangleNode& refined, bool forLeaves) const {
  const unsigned placing = forLeaves ? edgesToPlace(*this) : 7u;
  for (int i = 0; i < 3; i++) {
    refined.ring[i] = rows->refinedRing(level, i);
    refined.n[i] = n[i];
    refined.gapIndex[i] = gapIndex[i];
    refined.anchor[i] = anchor[i];
    refined.edgePlaced[i] = 0;
    refined.interior[i] = nullptr;
    // Leaves read a corner's refined ring only to place a new vertex at either end of it.
    if (!(placing >> i & 1u) && !(placing >> prev3(i) & 1u)) continue;
    refineRing(CornerRing{ring[i], n[i], gapIndex[i], nullptr, sets, anchor[i]}, refined.ring[i],
               forLeaves ? unreadByLeaves(ring, n, gapIndex, kCorners, i, placing) : 0);
  }
  // A path descent shares no interior stores: the children's slots on those edges stay empty.
  refined.interiorSpan = 0;
}

namespace {

// The ring of the new vertex on the node edge from corner a to corner b, written into out with
// its neighbour count, gap index and anchor: 6 neighbours across a triangle, 7 across a quad, 4
// on the boundary, rotated to start with the child's previous corner.
template <RingStart Start>
void edgeVertexRingFrom(const SubdivTriangleNode& node, const SubdivTriangleNode& refined, int a, int b,
                        SubdivVertex* out, int& n, int& gapIndex, int& anchor) {
  const SubdivVertex* ra = refined.ring[a];
  const SubdivVertex* rb = refined.ring[b];
  const int na = refined.n[a], nb = refined.n[b];
  const bool boundary = isBoundaryEdge(node.gapIndex[a], node.n[a], node.gapIndex[b]);
  // The items in cyclic order (the point on AC, A', the points across AB, B', the point on BC),
  // item i written straight to its rotated place.
  const int count = 4 + (boundary ? 0 : acrossCount(na, rb, nb));
  const int first = Start == RingStart::atAC ? 0 : Start == RingStart::atA ? 1 : count - 1;
  auto place = [&](int i) {
    i -= first;
    return i < 0 ? i + count : i >= count ? i - count : i;
  };
  auto item = [&](int i, const SubdivVertex& v, uint8_t flag) { copyWithFlag(out[place(i)], v, flag, node.sets); };
  item(0, ra[0], rb[nb - 1].flag);
  item(1, ra[na], rb[0].flag);
  // The points across lie together in the rotated ring whatever its start.
  if (!boundary) appendAcross(ra, na, rb, nb, out + place(2), node.sets);
  item(count - 2, rb[nb], rb[0].flag);
  item(count - 1, rb[nb - 1], ra[0].flag);
  copyWithFlag(out[count], rb[0], rb[0].flag, node.sets);
  n = count;
  // On the boundary the gap lies between A' and B', items 1 and 2.
  gapIndex = boundary ? place(2) : -1;
  anchor = (node.anchorAtStart >> a & 1u) ? place(1) : place(count - 2);
}

// edgeVertexRingFrom with the start known at compile time, so the rotation folds away.
void edgeVertexRing(const SubdivTriangleNode& node, const SubdivTriangleNode& refined, int a, int b, RingStart start,
                    SubdivVertex* out, int& n, int& gapIndex, int& anchor) {
  switch (start) {
    case RingStart::atA:
      return edgeVertexRingFrom<RingStart::atA>(node, refined, a, b, out, n, gapIndex, anchor);
    case RingStart::atBC:
      return edgeVertexRingFrom<RingStart::atBC>(node, refined, a, b, out, n, gapIndex, anchor);
    case RingStart::atAC:
      return edgeVertexRingFrom<RingStart::atAC>(node, refined, a, b, out, n, gapIndex, anchor);
  }
}

}  // namespace

void SubdivTriangleNode::makeChild(int k, SubdivTriangleNode& refined, SubdivTriangleNode& child) const {
  const int top = std::max({edgeLevel[0], edgeLevel[1], edgeLevel[2]});
  child.rows = rows;
  child.visitor = visitor;
  child.sets = sets;
  child.level = level + 1;
  splitTriangleCorners(cornerBary, k, child.cornerBary);

  // New vertex of the child at corner c on the node edge from a to b, which is edge a.
  auto newVertex = [&](int c, int a, int b, RingStart start) {
    child.ring[c] = rows->levelRing(child.level, c);
    edgeVertexRing(*this, refined, a, b, start, child.ring[c], child.n[c], child.gapIndex[c], child.anchor[c]);
    child.done[c] = 1;
    // Its anchor makes any rotation of the ring place the vertex alike.
    const CornerRing own{child.ring[c], child.n[c], child.gapIndex[c], nullptr, sets, child.anchor[c]};
    placeEdgeVertex(refined, a, child.cornerBary[c], &own);
    copyPair(child.cornerPos[c], refined.edgePos[a]);
    copyPair(child.cornerNormal[c], refined.edgeNormal[a]);
  };

  child.anchorAtStart = 0;
  if (k == 3) {
    for (int s = 0; s < 3; s++) {
      child.edgeLevel[s] = top;
      child.slots[s] = interiorSlots(refined, s, true);
      child.anchorAtStart |= interiorAnchor(s, child.cornerBary[s], child.cornerBary[next3(s)]);
    }
    for (int i = 0; i < 3; i++) newVertex(i, prev3(i), i, RingStart::atAC);
    return;
  }
  // Edge 0 runs along the middle child's edge k the other way.
  child.edgeLevel[0] = top;
  child.edgeLevel[1] = edgeLevel[prev3(k)];
  child.edgeLevel[2] = edgeLevel[k];
  child.slots[0] = interiorSlots(refined, k, false);
  child.slots[1] = slots[prev3(k)].secondHalf();
  child.slots[2] = slots[k].firstHalf();
  child.anchorAtStart = static_cast<uint8_t>(interiorAnchor(0, child.cornerBary[0], child.cornerBary[1]) |
                                             inheritedAnchor(1, anchorAtStart, prev3(k)) |
                                             inheritedAnchor(2, anchorAtStart, k));
  child.ring[2] = refined.ring[k];
  child.n[2] = refined.n[k];
  child.gapIndex[2] = refined.gapIndex[k];
  child.anchor[2] = refined.anchor[k];
  child.done[2] = done[k];
  if (done[k]) {
    child.cornerPos[2] = cornerPos[k];
    child.cornerNormal[2] = cornerNormal[k];
  }
  newVertex(0, k, next3(k), RingStart::atA);
  newVertex(1, prev3(k), k, RingStart::atBC);
}

void SubdivTriangleNode::placeEdgeVertex(SubdivTriangleNode& refined, int a, const Vector& coords,
                                         const CornerRing* ring) const {
  if (refined.edgePlaced[a]) return;
  refined.edgePlaced[a] = 1;
  const int b = next3(a);
  if (level >= edgeLevel[a]) {
    setMidpoint(cornerPos[a], cornerPos[b], cornerNormal[a], cornerNormal[b], refined.edgePos[a],
                refined.edgeNormal[a]);
    return;
  }
  if (slots[a].take(refined.edgePos[a], refined.edgeNormal[a])) return;
  if (ring) {
    evalCorner(*ring, *visitor, coords, refined.edgePos[a], refined.edgeNormal[a]);
  } else {
    SubdivVertex placing[8];
    int count, gap, first;
    edgeVertexRing(*this, refined, a, b, RingStart::atA, placing, count, gap, first);
    evalCorner(CornerRing{placing, count, gap, nullptr, sets, first}, *visitor, coords, refined.edgePos[a],
               refined.edgeNormal[a]);
  }
  slots[a].keep(refined.edgePos[a], refined.edgeNormal[a]);
}

void SubdivTriangleNode::visitChildLeaves(SubdivTriangleNode& refined, int path, int only) const {
  // Child k < 3 has corners (new vertex on edge k, on edge k - 1, corner k), the middle child the
  // new vertices on edges 2, 0 and 1.
  Vector edgeBary[3];
  for (int a = 0; a < 3; a++) {
    edgeBary[a] = midpoint(cornerBary[a], cornerBary[next3(a)]);
    if (only < 0 || only == 3 || a == only || a == prev3(only)) placeEdgeVertex(refined, a, edgeBary[a]);
  }
  for (int k = 0; k < 4; k++) {
    if (only >= 0 && k != only) continue;
    VectorPair pos[3], normal[3];
    Vector bary[3];
    for (int c = 0; c < 3; c++) {
      const bool corner = k < 3 && c == 2;
      const int a = k == 3 ? prev3(c) : c == 0 ? k : prev3(k);
      copyPair(pos[c], corner ? cornerPos[k] : refined.edgePos[a]);
      if (visitor->leafPositionsOnly) continue;
      copyPair(normal[c], corner ? cornerNormal[k] : refined.edgeNormal[a]);
      bary[c] = corner ? cornerBary[k] : edgeBary[a];
    }
    visitor->visitLeaf(pos, normal, bary, setChildIndex(path, 0, k));
  }
}

void SubdivTriangleNode::visitLeaves(int path, bool) { visitor->visitLeaf(cornerPos, cornerNormal, cornerBary, path); }

void SubdivTriangleNode::initRoot(SubdivRows& storage, const SubdivMesh& mesh, const int edgeLevels[3],
                                  SubdivVisitor& visit, const std::vector<RingEntry> rings[3], const int gaps[3],
                                  const Vector* secondPositions) {
  rows = &storage;
  visitor = &visit;
  sets = secondPositions ? 2 : 1;
  level = 0;
  loadRootRings(storage, 3, mesh, rings, gaps, secondPositions, ring, n, gapIndex, anchor, anchorAtStart);
  for (int k = 0; k < 3; k++) {
    edgeLevel[k] = edgeLevels[k];
    done[k] = 0;
    slots[k] = EdgeSlots{};
  }
  subTriangleCorners(0, 0, cornerBary);
}

void descendTriangle(const SubdivMesh& mesh, const int edgeLevels[3], SubdivVisitor& visitor,
                     const std::vector<RingEntry> rings[3], const int gapIndex[3], const Vector* secondPositions,
                     int path) {
  descend<SubdivTriangleNode>(mesh, edgeLevels, visitor, rings, gapIndex, secondPositions, path);
}
