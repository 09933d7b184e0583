/*
 * Turns a patch's set-up rings into the starting state of a descent and places corners at edge
 * midpoints. ringCapacity sizes the rows first; loadRootRings then copies each ring into row 0 and
 * picks its anchor by lowest mesh vertex index, so the choice is the same from whichever patch it
 * is made. setMidpoint treats both position sets alike.
 */
#include "displacement/ringbuild.h"

#include "displacement/subdivmesh.h"
#include "displacement/subdivrows.h"

#include <algorithm>

int ringCapacity(const std::vector<RingEntry>* rings, int count) {
  size_t capacity = 8;
  for (int k = 0; k < count; k++) capacity = std::max(capacity, rings[k].size());
  return static_cast<int>(capacity);
}

void loadRootRings(SubdivRows& rows, int corners, const SubdivMesh& mesh, const std::vector<RingEntry>* rings,
                   const int* gaps, const KUtils::Vector* second, SubdivVertex** ring, int* n, int* gapIndex,
                   int* anchor, uint8_t& anchorAtStart) {
  int vertex[4];
  // A set-up ring ends with its own corner's vertex, so all corner indices are read off the ring
  // ends before edges and anchors compare them.
  for (int k = 0; k < corners; k++) vertex[(k + 1) % corners] = rings[k].back().vertex;
  anchorAtStart = 0;
  for (int c = 0; c < corners; c++)
    if (vertex[c] < vertex[(c + 1) % corners]) anchorAtStart = static_cast<uint8_t>(anchorAtStart | 1u << c);
  for (int k = 0; k < corners; k++) {
    const int c = (k + 1) % corners;
    SubdivVertex* out = ring[c] = rows.levelRing(0, c);
    for (const RingEntry& entry : rings[k]) {
      const KUtils::Vector& p = mesh.positions[0][static_cast<size_t>(entry.vertex)];
      out->pos[0] = p;
      out->pos[1] = second ? second[entry.vertex] : p;
      out->flag = entry.flag;
      out++;
    }
    n[c] = static_cast<int>(rings[k].size()) - 1;
    gapIndex[c] = gaps[k];
    // A quad's rings leave out the node's opposite corner, first in the cyclic order.
    const bool quad = corners == 4;
    int lowest = quad ? vertex[(c + 2) % 4] : rings[k][0].vertex;
    anchor[c] = 0;
    for (int e = 0; e < n[c]; e++)
      if (rings[k][static_cast<size_t>(e)].vertex < lowest) {
        lowest = rings[k][static_cast<size_t>(e)].vertex;
        // A quad's opposite corner takes cyclic position 0, hence e + 1: neighbours 7, 3, 9 with
        // opposite corner 5 give anchor 2, but anchor 1 on a triangle.
        anchor[c] = quad ? e + 1 : e;
      }
  }
}

void setMidpoint(const VectorPair& posA, const VectorPair& posB, const VectorPair& normalA, const VectorPair& normalB,
                 VectorPair& pos, VectorPair& normal) {
  for (int s = 0; s < 2; s++) {
    pos.v[s] = (posA.v[s] + posB.v[s]) * 0.5f;
    normal.v[s] = (normalA.v[s] + normalB.v[s]) * 0.5f;
  }
}
