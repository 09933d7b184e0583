// The vertex records that the Loop refinement of a patch works on. Every vertex carries two
// positions, refined independently: a moving patch's positions at the start and at the end of its
// motion interval, or two equal copies for a fixed patch.
#pragma once

#include <cstdint>

#include "sobrane/vector.h"

// One value per position set: positions, or the normals that go with them.
struct VectorPair {
  KUtils::Vector v[2];
};

// One entry of a ring. Below the root, a descent of one position set keeps pos[0] only.
struct SubdivVertex {
  KUtils::Vector pos[2];
  // 1 when the edge from the ring's centre to this vertex is a full edge of the net, 0 when the
  // vertex is a quad's opposite corner, which counts half.
  uint8_t flag;
};

// The copies a descent makes of values it has just written go field by field: a whole record
// read back across the smaller stores that made it stalls the load.
inline void copyPair(VectorPair& out, const VectorPair& v) {
  out.v[0] = v.v[0];
  out.v[1] = v.v[1];
}
// v copied into out with flag, its second position only when sets is 2.
inline void copyWithFlag(SubdivVertex& out, const SubdivVertex& v, uint8_t flag, int sets) {
  out.pos[0] = v.pos[0];
  if (sets == 2) out.pos[1] = v.pos[1];
  out.flag = flag;
}

// A new vertex placed on the limit surface, kept for the node across its edge.
struct PlacedVertex {
  VectorPair pos;
  VectorPair normal;
  uint8_t placed;
};

// The new vertices strictly inside one node edge at every level below the node, in a store
// shared with the node across the edge: entries lo to hi, from the edge's start to its end
// either way round the store. No store when no node across the edge is descended in the pass.
struct EdgeSlots {
  PlacedVertex* store = nullptr;
  int lo = 0;
  int hi = 0;

  EdgeSlots firstHalf() const { return {store, lo, (lo + hi) / 2}; }
  // Whether the node across the edge has placed the node's own new vertex on it.
  bool placed() const { return store && store[(lo + hi) / 2].placed; }
  EdgeSlots secondHalf() const { return {store, (lo + hi) / 2, hi}; }
  // The node's own new vertex on the edge into pos and normal, when the node across has placed it.
  bool take(VectorPair& pos, VectorPair& normal) const {
    if (!placed()) return false;
    const PlacedVertex& v = store[(lo + hi) / 2];
    copyPair(pos, v.pos);
    copyPair(normal, v.normal);
    return true;
  }
  // Keeps the node's new vertex on the edge, just placed, for the node across.
  void keep(const VectorPair& pos, const VectorPair& normal) const {
    if (!store) return;
    PlacedVertex& v = store[(lo + hi) / 2];
    copyPair(v.pos, pos);
    copyPair(v.normal, normal);
    v.placed = 1;
  }
};
