// What a subdivision patch's set-up fills and its descents start from: the levels of the patch
// edges and the 1-rings of its corners.
//
// Corners are numbered c0..c(n-1): a triangle patch has its face's vertices; a quad with diagonal
// D (first face f0 with D at slot L, second face f1 with D at slot C) has c0 = f1.v(C+2),
// c1 = f0.v(L+1), c2 = f0.v(L+2), c3 = f0.v(L). edgeLevels[s] belongs to the edge from c(s) to
// c(s+1) and rings[k] is the ring of corner c(k+1), indices mod n.
#pragma once

#include <cstdint>
#include <vector>

#include "displacement/subdivmesh.h"

class SubdivVisitor;

// The deepest level a patch refines to: bit 20 of a quad path marks its leaves' second triangles.
constexpr int kMaxSubdivLevel = 10;

// The halvings of an edge of segments segments: 0 below 2, else the smallest k with 2^k >=
// segments, at most kMaxSubdivLevel.
int edgeLevelOf(int segments);

struct SubdivPatchSetup {
  const SubdivMesh* mesh = nullptr;
  int faceIndex = -1;  // a triangle's face, a quad's diagonal edge
  int edgeLevels[4] = {0, 0, 0, 0};
  std::vector<RingEntry> rings[4];
  int gapIndex[4] = {-1, -1, -1, -1};
  bool isQuad = false;
  int depth = 0;       // the largest edge level

  // Fills the levels from the patch edges' segment counts and builds the corner rings of the
  // triangle on face index or of the quad on diagonal edge index, a patch that net's listPatches
  // names. Returns the bytes of the ring entries.
  int64_t init(bool quad, const int segments[4], const SubdivMesh& net, int index);
  // Runs the patch's descent: every leaf (path -1) or the one that path names.
  void descend(SubdivVisitor& visitor, const KUtils::Vector* secondPositions, int path) const;
};
