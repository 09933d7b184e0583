// The refinement of a triangle patch: a node of the descent holds the 1-rings of its three
// corners in the control net of its level, refines them one Loop step and builds the rings of
// its four children's corners from them, so any leaf is reached holding only local data.
//
// Ring conventions, at the root and at every level: entry 0 is the node's previous corner, the
// entries go around the corner on the side away from the node, entry n - 1 is the node's next
// corner and entry n the corner itself; a quad around the corner adds its opposite corner as a
// flag-0 entry between its two sides.
#pragma once

#include <vector>

#include "displacement/subdivdescent.h"
#include "displacement/subdivrows.h"
#include "displacement/subdivvertex.h"
#include "displacement/subdivvisitor.h"

class CornerRing;
class SubdivMesh;
struct RingEntry;

// The corner coordinates of child k of a triangle with corners c: child k < 3 gets (mid(k, k+1),
// mid(k, k-1), c[k]), the middle child (mid(0, 2), mid(0, 1), mid(1, 2)).
void splitTriangleCorners(const KUtils::Vector c[3], int k, KUtils::Vector out[3]);
// The barycentric corners on the base triangle of the leaf that path names at depth.
void subTriangleCorners(int depth, int path, KUtils::Vector out[3]);

class SubdivTriangleNode {
public:
  static constexpr int kCorners = 3;

  SubdivRows* rows;
  SubdivVertex* ring[3];
  int n[3];
  int gapIndex[3];
  int anchor[3];  // each ring's anchor (CornerRing)
  uint8_t anchorAtStart;  // bit s: edge s's new vertex is anchored at corner s, else at s + 1
  SubdivVisitor* visitor;
  int sets;  // position sets refined: 1 when the second positions are the first
  int edgeLevel[3];  // edge s joins corner s and s + 1
  int level;
  VectorPair cornerPos[3];
  VectorPair cornerNormal[3];
  uint8_t done[3];   // cornerPos and cornerNormal final
  KUtils::Vector cornerBary[3];
  // On a refined node, the new vertex on each node edge once a child has placed it: the children
  // that share it take the same values.
  VectorPair edgePos[3];
  VectorPair edgeNormal[3];
  uint8_t edgePlaced[3];
  // Where the vertices inside each node edge are kept for the node across it.
  EdgeSlots slots[3];
  // On a refined node in a full descent, the stores of the edges between the children, edge s
  // running from the middle child's corner s to its corner s + 1; else null.
  PlacedVertex* interior[3];
  int interiorSpan;

  // The root of a descent in rows: set-up ring k loaded into corner (k + 1) % 3 at level 0.
  void initRoot(SubdivRows& storage, const SubdivMesh& mesh, const int edgeLevels[3], SubdivVisitor& visit,
                const std::vector<RingEntry> rings[3], const int gaps[3], const KUtils::Vector* secondPositions);
  // Places every corner not yet done on the limit surface, displaces it and marks it done.
  void evalCorners();
  // One Loop step of the three rings into this level's refined row, as the rings of refined; for
  // leaf children only the entries their new vertices read.
  void refine(SubdivTriangleNode& refined, bool forLeaves = false) const;
  // Child k (0-2 corner children, 3 the middle child) from refined, its rings in the next
  // level's row, its corners done. New vertices on an edge whose level this node has reached are
  // its corners' midpoints; the others are placed once per edge into refined, from the ring the
  // first child on the edge gets, or taken from the node across the edge.
  void makeChild(int k, SubdivTriangleNode& refined, SubdivTriangleNode& child) const;
  // Hands the node to the visitor as a leaf with path.
  void visitLeaves(int path, bool onePath);
  // Hands the visitor the children from refined as leaves, straight from the node's corners and
  // new vertices: every child (only -1) or child only.
  void visitChildLeaves(SubdivTriangleNode& refined, int path, int only) const;

private:
  // Places the new vertex on node edge a into refined once: the midpoint of the edge's corners
  // when this node has reached the edge's level, else what the node across the edge placed, else
  // on the limit surface from its ring (ring when given).
  void placeEdgeVertex(SubdivTriangleNode& refined, int a, const KUtils::Vector& coords,
                       const CornerRing* ring = nullptr) const;
};

// Visits every leaf of a triangle patch (path -1) or the one that path names. rings[k] is the
// set-up ring of the end of face edge k, which becomes the ring of corner (k + 1) % 3; second
// positions default to the mesh's.
void descendTriangle(const SubdivMesh& mesh, const int edgeLevels[3], SubdivVisitor& visitor,
                     const std::vector<RingEntry> rings[3], const int gapIndex[3],
                     const KUtils::Vector* secondPositions, int path);
