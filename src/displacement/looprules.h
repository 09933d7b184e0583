// Loop's rules on the 1-ring of one corner, shared by the triangle and the quad nodes: the limit
// position and normal of the corner and one refinement step of its ring. Quads stored as two
// triangles enter a ring as their opposite corner with flag 0, which counts half.
#pragma once

#include <cstdint>

#include "displacement/subdivvertex.h"

class SubdivVisitor;

// A corner's ring as the rules read it: n neighbours followed by the corner, and on a quad node
// the node's opposite corner, which counts as one more flag-0 neighbour between the last entry
// and the first.
class CornerRing {
public:
  // opposite, on a quad node, is the node's opposite corner; its own flag is not read. With one
  // position set the second positions equal the first, and the rules compute the first only and
  // copy it. first is where the sums over the ring start in the cyclic order.
  CornerRing(const SubdivVertex* ringEntries, int count, int gap, const SubdivVertex* opposite, int positionSets = 2,
             int first = 0)
      : entries(ringEntries), n(count), gapIndex(gap), quad(opposite != nullptr), sets(positionSets), anchor(first) {
    if (quad) opposite_ = SubdivVertex{{opposite->pos[0], sets == 2 ? opposite->pos[1] : opposite->pos[0]}, 0};
  }

  const SubdivVertex* entries;  // n neighbours, then the corner
  int n;
  int gapIndex;  // -1 closed, else entries gapIndex - 1 and gapIndex border the gap
  bool quad;
  int sets;  // 1 or 2
  // The neighbour, in the cyclic order, that every sum over the ring starts from. The nodes that
  // share a vertex hold its ring in rotations of their own; started from the same neighbour, their
  // sums round alike, so each finds the vertex's refined and limit points to the last bit.
  int anchor;

  // The neighbours in cyclic order: the opposite corner (on a quad node) first, then entries.
  int count() const { return quad ? n + 1 : n; }
  const SubdivVertex& at(int e) const { return quad ? (e == 0 ? opposite_ : entries[e - 1]) : entries[e]; }
  // The gap in the cyclic order, -1 when closed.
  int gap() const { return gapIndex < 0 ? -1 : gapIndex + (quad ? 1 : 0); }
  const SubdivVertex& centre() const { return entries[n]; }
  const SubdivVertex& opposite() const { return opposite_; }

private:
  SubdivVertex opposite_;
};

// The face point of a quad from its two diagonals, (p, q) and (r, t): summed diagonal by
// diagonal, it has the same bits whichever corner it is computed from.
inline KUtils::Vector quadFacePoint(const KUtils::Vector& p, const KUtils::Vector& q, const KUtils::Vector& r,
                                    const KUtils::Vector& t) {
  return ((p + q) + (r + t)) * 0.25f;
}

// Loop's weight for valence m: (40 - (3 + 2 cos(2 pi / m))^2) / 64.
float loopAlpha(float m);
// The limit mask's weight of the neighbours, 8 alpha / (8 alpha + 3).
float loopLimitWeight(float alpha);

// The corner's point on the limit surface: interior (1 - G) p + G / m sum(lambda q), boundary
// (q[c-1] + 4 p + q[c]) / 6.
VectorPair limitPosition(const CornerRing& ring);
// The unit limit normal; a zero-length one stays zero.
VectorPair limitNormal(const CornerRing& ring);
// Places a corner on the limit surface and displaces it along its normal by visitor; normal
// keeps the limit normal of the undisplaced surface.
void evalCorner(const CornerRing& ring, SubdivVisitor& visitor, const KUtils::Vector& coords, VectorPair& pos,
                VectorPair& normal);
// One Loop step of the ring: the refined neighbours into out[0..n-1], keeping their flags, and
// the refined corner into out[n], with one position set their first positions only. Neighbours
// j below 32 with bit j of skip set get their flag only.
void refineRing(const CornerRing& ring, SubdivVertex* out, uint32_t skip = 0);
