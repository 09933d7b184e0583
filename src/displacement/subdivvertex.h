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

// One entry of a ring.
struct SubdivVertex {
  KUtils::Vector pos[2];
  // 1 when the edge from the ring's centre to this vertex is a full edge of the net, 0 when the
  // vertex is a quad's opposite corner, which counts half.
  uint8_t flag;
};
