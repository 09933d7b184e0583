#include "displacement/subdivquadnode.h"

#include "displacement/looprules.h"
#include "displacement/ringbuild.h"
#include "displacement/subdivmesh.h"

#include <algorithm>

using KUtils::Vector;

namespace {

int mod4(int i) { return i & 3; }

// The corner coordinates of child k: the centre, mid(k, k - 1), corner k, mid(k, k + 1).
void splitQuadCorners(const Vector c[4], int k, Vector out[4]) {
  Vector centre = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
  Vector corner = c[k];
  out[0] = centre;
  out[1] = midpoint(corner, c[mod4(k + 3)]);
  out[2] = corner;
  out[3] = midpoint(corner, c[mod4(k + 1)]);
}

// The corners of a leaf quad's triangles: (d+2, d, d+1) and, for the second, (d, d+2, d+3).
void leafTriangle(int diagonal, bool second, int corners[3]) {
  int x = second ? diagonal : diagonal + 2, y = second ? diagonal + 2 : diagonal;
  corners[0] = mod4(x);
  corners[1] = mod4(y);
  corners[2] = mod4(y + 1);
}

}  // namespace

void subQuadTriangleCorners(int depth, int path, Vector out[3]) {
  Vector c[4] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 1.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f)};
  int diagonal = 1;
  for (int k = depth - 1; k >= 0; k--) {
    int i = getChildIndex(path, k);
    Vector split[4];
    splitQuadCorners(c, i, split);
    std::copy(split, split + 4, c);
    if (i == 1 || i == 3) diagonal = 1 - diagonal;
  }
  int corners[3];
  leafTriangle(diagonal, (path & kSecondTriangle) != 0, corners);
  for (int j = 0; j < 3; j++) out[j] = c[corners[j]];
}

void SubdivQuadNode::evalCorners() {
  for (int i = 0; i < 4; i++) {
    if (done[i]) continue;
    int o = mod4(i + 2);
    CornerRing r{ring[i], n[i], gapIndex[i], &ring[o][n[o]], sets, anchor[i]};
    evalCorner(r, *visitor, cornerUV[i], cornerPos[i], cornerNormal[i]);
    done[i] = 1;
  }
}

void SubdivQuadNode::refine(SubdivQuadNode& refined, bool forLeaves) const {
  const unsigned placing = forLeaves ? edgesToPlace(*this) : 15u;
  for (int i = 0; i < 4; i++) {
    int o = mod4(i + 2);
    refined.ring[i] = rows->refinedRing(level, i);
    refined.n[i] = n[i];
    refined.gapIndex[i] = gapIndex[i];
    refined.anchor[i] = anchor[i];
    refineRing(CornerRing{ring[i], n[i], gapIndex[i], &ring[o][n[o]], sets, anchor[i]}, refined.ring[i],
               forLeaves ? unreadByLeaves(ring, n, gapIndex, kCorners, i, placing) : 0);
    refined.newPlaced[i] = 0;
    refined.interior[i] = nullptr;
  }
  // A path descent shares no interior stores: the children's slots on those edges stay empty.
  refined.interiorSpan = 0;
  refined.newPlaced[4] = 0;
  // Entry 0 of each ring is its corner's previous corner: together the quad's four corners.
  refined.facePoint.flag = 1;
  for (int s = 0; s < sets; s++)
    refined.facePoint.pos[s] = quadFacePoint(ring[0][0].pos[s], ring[2][0].pos[s], ring[1][0].pos[s], ring[3][0].pos[s]);
}

namespace {

// The anchor of the face point's ring as child k's corner 0: the refined corner 0, two places on
// for each child.
int facePointAnchor(int k) { return (8 - 2 * k) & 7; }

// The ring of the face point as child k's corner 0: the node's four new edge vertices and the
// three refined corners other than the child's own.
void facePointRing(const SubdivQuadNode& refined, int k, SubdivVertex* f, int sets) {
  SubdivVertex* const* r = refined.ring;
  const int* rn = refined.n;
  for (int j = 0; j < 3; j++) {
    int c = mod4(k + 1 + j);
    copyWithFlag(f[2 * j], r[c][0], 1, sets);
    copyWithFlag(f[2 * j + 1], r[c][rn[c]], 0, sets);
  }
  copyWithFlag(f[6], r[k][0], 1, sets);
  copyWithFlag(f[7], refined.facePoint, refined.facePoint.flag, sets);
}

// The ring of the new vertex on the node edge from a to b as corner 1 (a = k - 1, b = k) or
// corner 3 (a = k, b = k + 1) of child k, written into out with its gap index and anchor; returns
// its neighbour count.
int edgeVertexRing(const SubdivQuadNode& node, const SubdivQuadNode& refined, int c, int a, int b, SubdivVertex* out,
                   int& gapIndex, int& anchor) {
  SubdivVertex* const* r = refined.ring;
  const int* rn = refined.n;
  const bool boundary = isBoundaryEdge(node.gapIndex[a], node.n[a], node.gapIndex[b]);
  int count = 0;
  if (c == 1) {
    copyWithFlag(out[count++], refined.facePoint, 1, node.sets);
    copyWithFlag(out[count++], r[a][0], 0, node.sets);
  }
  copyWithFlag(out[count++], r[a][rn[a]], 1, node.sets);
  if (!boundary) count += appendAcross(r[a], rn[a], r[b], rn[b], out + count, node.sets);
  copyWithFlag(out[count++], r[b][rn[b]], 1, node.sets);
  if (c == 3) {
    copyWithFlag(out[count++], r[b][rn[b] - 1], 0, node.sets);
    copyWithFlag(out[count++], refined.facePoint, 1, node.sets);
  }
  copyWithFlag(out[count], r[b][0], r[b][0].flag, node.sets);
  gapIndex = boundary ? (c == 1 ? 3 : 1) : -1;
  // A' and B' in the cyclic order, where the child's opposite corner comes first.
  const int aPlace = c == 1 ? 3 : 1, bPlace = c == 1 ? count : count - 2;
  anchor = (node.anchorAtStart >> a & 1u) ? aPlace : bPlace;
  return count;
}

}  // namespace

void SubdivQuadNode::makeChild(int k, SubdivQuadNode& refined, SubdivQuadNode& child, bool withRings) const {
  const int top = std::max({edgeLevel[0], edgeLevel[1], edgeLevel[2], edgeLevel[3]});
  const int kp = mod4(k + 3), kn = mod4(k + 1);

  child.rows = rows;
  child.visitor = visitor;
  child.sets = sets;
  child.level = level + 1;
  child.edgeLevel[0] = top;
  child.edgeLevel[1] = edgeLevel[kp];
  child.edgeLevel[2] = edgeLevel[k];
  child.edgeLevel[3] = top;
  child.slots[0] = interiorSlots(refined, kp, true);
  child.slots[1] = slots[kp].secondHalf();
  child.slots[2] = slots[k].firstHalf();
  child.slots[3] = interiorSlots(refined, k, false);
  splitQuadCorners(cornerUV, k, child.cornerUV);
  child.anchorAtStart = static_cast<uint8_t>(interiorAnchor(0, child.cornerUV[0], child.cornerUV[1]) |
                                             inheritedAnchor(1, anchorAtStart, kp) |
                                             inheritedAnchor(2, anchorAtStart, k) |
                                             interiorAnchor(3, child.cornerUV[3], child.cornerUV[0]));
  child.diagonal = (k == 1 || k == 3) ? static_cast<uint8_t>(1 - diagonal) : diagonal;

  child.ring[2] = refined.ring[k];
  child.n[2] = refined.n[k];
  child.gapIndex[2] = refined.gapIndex[k];
  child.anchor[2] = refined.anchor[k];
  child.done[2] = done[k];
  if (done[k]) {
    child.cornerPos[2] = cornerPos[k];
    child.cornerNormal[2] = cornerNormal[k];
  }

  // New vertex slot (an edge, or 4 the face point) placed from its ring as corner c of the child,
  // whose opposite corner is opposite, and taken into corner c.
  auto place = [&](int c, int slot, const SubdivVertex* ring, int count, int gap, int first,
                   const SubdivVertex& opposite) {
    evalCorner(CornerRing{ring, count, gap, &opposite, sets, first}, *visitor, child.cornerUV[c], refined.newPos[slot],
               refined.newNormal[slot]);
  };
  auto take = [&](int c, int slot) {
    copyPair(child.cornerPos[c], refined.newPos[slot]);
    copyPair(child.cornerNormal[c], refined.newNormal[slot]);
    child.done[c] = 1;
  };

  child.ring[0] = rows->levelRing(child.level, 0);
  child.n[0] = 7;
  child.gapIndex[0] = -1;
  child.anchor[0] = facePointAnchor(k);
  if (withRings) facePointRing(refined, k, child.ring[0], sets);
  if (!refined.newPlaced[4]) {
    SubdivVertex placing[8];
    facePointRing(refined, 0, placing, sets);
    place(0, 4, placing, 7, -1, facePointAnchor(0), refined.ring[0][refined.n[0]]);
    refined.newPlaced[4] = 1;
  }
  take(0, 4);

  // The new vertex on the node edge from a to b, which is edge a, as corner c of the child.
  auto newVertex = [&](int c, int a, int b) {
    child.ring[c] = rows->levelRing(child.level, c);
    if (withRings)
      child.n[c] = edgeVertexRing(*this, refined, c, a, b, child.ring[c], child.gapIndex[c], child.anchor[c]);
    if (level >= edgeLevel[a]) {
      setMidpoint(cornerPos[a], cornerPos[b], cornerNormal[a], cornerNormal[b], child.cornerPos[c], child.cornerNormal[c]);
      child.done[c] = 1;
      return;
    }
    if (!refined.newPlaced[a] && !slots[a].take(refined.newPos[a], refined.newNormal[a])) {
      SubdivVertex placing[9];
      int gap, first;
      const int count = edgeVertexRing(*this, refined, 3, a, mod4(a + 1), placing, gap, first);
      place(c, a, placing, count, gap, first, refined.ring[a][0]);
      slots[a].keep(refined.newPos[a], refined.newNormal[a]);
    }
    refined.newPlaced[a] = 1;
    take(c, a);
  };
  newVertex(1, kp, k);
  newVertex(3, k, kn);
}

void SubdivQuadNode::emitLeaf(int path, bool second) {
  int corners[3];
  leafTriangle(diagonal, second, corners);
  VectorPair pos[3], normal[3];
  Vector uv[3];
  for (int j = 0; j < 3; j++) {
    pos[j] = cornerPos[corners[j]];
    if (visitor->leafPositionsOnly) continue;
    normal[j] = cornerNormal[corners[j]];
    uv[j] = cornerUV[corners[j]];
  }
  visitor->visitLeaf(pos, normal, uv, second ? path | kSecondTriangle : path);
}

void SubdivQuadNode::visitLeaves(int path, bool onePath) {
  if (onePath) {
    emitLeaf(path & ~kSecondTriangle, (path & kSecondTriangle) != 0);
    return;
  }
  emitLeaf(path, false);
  emitLeaf(path, true);
}

void SubdivQuadNode::initRoot(SubdivRows& storage, const SubdivMesh& mesh, const int edgeLevels[4], SubdivVisitor& visit,
                              const std::vector<RingEntry> rings[4], const int gaps[4], const Vector* secondPositions) {
  rows = &storage;
  visitor = &visit;
  sets = secondPositions ? 2 : 1;
  level = 0;
  diagonal = 1;
  const Vector uv[4] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 1.0f, 1.0f),
                        Vector(0.0f, 0.0f, 1.0f)};
  loadRootRings(storage, 4, mesh, rings, gaps, secondPositions, ring, n, gapIndex, anchor, anchorAtStart);
  for (int k = 0; k < 4; k++) {
    edgeLevel[k] = edgeLevels[k];
    done[k] = 0;
    slots[k] = EdgeSlots{};
    cornerUV[k] = uv[k];
  }
}

void descendQuad(const SubdivMesh& mesh, const int edgeLevels[4], SubdivVisitor& visitor,
                 const std::vector<RingEntry> rings[4], const int gapIndex[4], const Vector* secondPositions, int path) {
  descend<SubdivQuadNode>(mesh, edgeLevels, visitor, rings, gapIndex, secondPositions, path);
}
