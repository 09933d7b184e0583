// Pieces of ring building that the triangle and the quad nodes share: the root rings loaded from
// a patch set-up, the refined points across an edge, and the corners placed at edge midpoints.
#pragma once

#include <cstdint>
#include <vector>

#include "displacement/subdivvertex.h"

class SubdivMesh;
class SubdivRows;
struct RingEntry;

// Room per ring in a descent's rows: the largest set-up ring, and at least the 8 entries of any
// ring made below the root.
int ringCapacity(const std::vector<RingEntry>* rings, int count);
// The root rings of a descent with corners corners: set-up ring k as vertices in row 0 of rows
// for corner (k + 1) % corners, first positions from the mesh, second ones from second (or the
// mesh's), flags copied; with its neighbour count, gap index and anchor, and in anchorAtStart bit
// s for each node edge s whose start has the lower mesh vertex index.
//
// Every patch around a mesh vertex anchors its ring at the neighbour of the lowest vertex index,
// and every patch on a mesh edge anchors the new vertices inside it at the end of the lower index,
// so patches meet on their shared edges and corners at the same bits.
void loadRootRings(SubdivRows& rows, int corners, const SubdivMesh& mesh, const std::vector<RingEntry>* rings,
                   const int* gaps, const KUtils::Vector* second, SubdivVertex** ring, int* n, int* gapIndex,
                   int* anchor, uint8_t& anchorAtStart);
// Whether the node edge from corner A to corner B (A B's previous corner) lies on the mesh
// boundary, as either corner's gap says.
inline bool isBoundaryEdge(int gapA, int nA, int gapB) { return gapB == 1 || (gapA >= 0 && gapA == nA - 1); }
// The number appendAcross appends: 3 across a quad, else 2. A quad across needs three entries on
// either side; a net that breaks that is read as a triangle.
inline int acrossCount(int na, const SubdivVertex* rb, int nb) { return rb[1].flag || na < 3 || nb < 3 ? 2 : 3; }
// Appends the refined points across the node edge from A to B, from their refined rings: across a
// triangle A B Y the points on AY and BY (flag 1), across a quad A B W Z the point on AZ (0), the
// quad's face point (1) and the point on BW (0), with sets position sets. Returns the number
// appended.
inline int appendAcross(const SubdivVertex* ra, int na, const SubdivVertex* rb, int nb, SubdivVertex* out, int sets) {
  if (acrossCount(na, rb, nb) == 2) {
    copyWithFlag(out[0], ra[na - 2], rb[1].flag, sets);
    copyWithFlag(out[1], rb[1], ra[na - 2].flag, sets);
    return 2;
  }
  copyWithFlag(out[0], ra[na - 3], rb[1].flag, sets);
  copyWithFlag(out[1], rb[1], 1, sets);
  copyWithFlag(out[2], rb[2], ra[na - 2].flag, sets);
  return 3;
}
// The neighbours of corner ring i of a node with corners corners that its children read when they
// are leaves, as refineRing's skip mask of the others (0 for a ring too long for the mask): entry
// 0, which a quad's face point and the new vertices at either end read, and what the new vertices
// on the node edges set in placing (bit e for edge e) read: their ends and the points across.
inline uint32_t unreadByLeaves(SubdivVertex* const* ring, const int* n, const int* gapIndex, int corners, int i,
                               unsigned placing) {
  const int ni = n[i];
  if (ni < 3 || ni > 32) return 0;
  const int next = (i + 1) % corners, prev = (i + corners - 1) % corners;
  uint32_t read = 1u;
  // Corner i starts the edge to next: the point across it next to the end (two before it across
  // a quad).
  if ((placing >> i & 1u) && !isBoundaryEdge(gapIndex[i], ni, gapIndex[next]))
    read |= 1u << (acrossCount(ni, ring[next], n[next]) == 2 ? ni - 2 : ni - 3);
  // Corner i ends the edge from prev: the point beyond it and the first point across it (and the
  // next across a quad).
  if (placing >> prev & 1u) {
    read |= 1u << (ni - 1);
    if (!isBoundaryEdge(gapIndex[prev], n[prev], gapIndex[i])) read |= acrossCount(n[prev], ring[i], ni) == 2 ? 2u : 6u;
  }
  return ~read & (ni == 32 ? ~0u : (1u << ni) - 1u);
}
// Whether, of the two ends of an edge inside a patch, the one at patch coordinates a anchors the
// ring of the edge's new vertex (rather than the one at b): the first in the coordinates' order, a
// choice every node on the edge makes alike.
inline bool anchorsEdge(const KUtils::Vector& a, const KUtils::Vector& b) {
  return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
}
// Node edge s's bit of anchorAtStart for a child edge on the parent's edge parentEdge, which runs
// the same way: the parent's bit.
inline uint8_t inheritedAnchor(int s, uint8_t parentBits, int parentEdge) {
  return static_cast<uint8_t>((parentBits >> parentEdge & 1u) << s);
}
// Node edge s's bit of anchorAtStart for a child edge inside the patch, from start to end.
inline uint8_t interiorAnchor(int s, const KUtils::Vector& start, const KUtils::Vector& end) {
  return static_cast<uint8_t>(anchorsEdge(start, end) ? 1u << s : 0u);
}
// A corner placed at the midpoint of two corners, its normal pair their unnormalised average.
void setMidpoint(const VectorPair& posA, const VectorPair& posB, const VectorPair& normalA, const VectorPair& normalB,
                 VectorPair& pos, VectorPair& normal);
// The midpoint of two parameter-space points.
inline KUtils::Vector midpoint(const KUtils::Vector& a, const KUtils::Vector& b) { return (a + b) * 0.5f; }
