// The refinement of a quad patch, two base faces that share a hidden diagonal: every node has
// four corners, splits into four quads around a new face point, and a leaf quad becomes two
// triangles. Rings, rules and paths are the triangle nodes' (subdivtrianglenode.h), except that a
// corner's ring leaves out the node's own opposite corner, which every rule reads as one more
// flag-0 neighbour between the ring's last entry and its first.
#pragma once

#include <vector>

#include "displacement/subdivdescent.h"
#include "displacement/subdivrows.h"
#include "displacement/subdivvertex.h"
#include "displacement/subdivvisitor.h"

class SubdivMesh;
struct RingEntry;

// Marks the second triangle of a leaf quad in a path; quad depths therefore stay at 10 or below.
constexpr int kSecondTriangle = 0x100000;

// The (0, u, v) corners of the leaf triangle that path names at depth.
void subQuadTriangleCorners(int depth, int path, KUtils::Vector out[3]);

class SubdivQuadNode {
public:
  static constexpr int kCorners = 4;

  SubdivRows* rows;
  SubdivVertex* ring[4];
  int n[4];
  int gapIndex[4];
  int anchor[4];  // each ring's anchor (CornerRing)
  uint8_t anchorAtStart;  // bit s: edge s's new vertex is anchored at corner s, else at s + 1
  SubdivVisitor* visitor;
  int sets;  // position sets refined: 1 when the second positions are the first
  int edgeLevel[4];  // edge s joins corner s and s + 1
  int level;
  VectorPair cornerPos[4];
  VectorPair cornerNormal[4];
  uint8_t done[4];
  KUtils::Vector cornerUV[4];  // (0, u, v) in the patch's square
  SubdivVertex facePoint;      // on a refined node, the face point of the node's quad
  // On a refined node, the face point (slot 4) and the new vertex on each node edge once a child
  // has placed them: the children that share one take the same values.
  VectorPair newPos[5];
  VectorPair newNormal[5];
  uint8_t newPlaced[5];
  // Where the vertices inside each node edge are kept for the node across it.
  EdgeSlots slots[4];
  // On a refined node in a full descent, the stores of the edges between the children, edge s
  // running from the face point to the new vertex on node edge s; else null.
  PlacedVertex* interior[4];
  int interiorSpan;
  uint8_t diagonal;            // 1 splits a leaf from corner 1 to 3, 0 from corner 0 to 2

  // The root of a descent in rows: set-up ring k loaded into corner (k + 1) % 4 at level 0.
  void initRoot(SubdivRows& storage, const SubdivMesh& mesh, const int edgeLevels[4], SubdivVisitor& visit,
                const std::vector<RingEntry> rings[4], const int gaps[4], const KUtils::Vector* secondPositions);
  // Places every corner not yet done on the limit surface, displaces it and marks it done.
  void evalCorners();
  // One Loop step of the four rings into this level's refined row, and the face point; for leaf
  // children only the entries their new vertices read.
  void refine(SubdivQuadNode& refined, bool forLeaves = false) const;
  // Child k: corners (face point, new vertex on edge k - 1, corner k, new vertex on edge k), all
  // done, its rings in the next level's row unless withRings is false (a leaf needs none). New
  // vertices on an edge whose level this node has reached are its corners' midpoints; the others
  // are placed once into refined, the face point from the first child's ring and an edge's
  // vertex from the ring of the first child on the edge, unless the node across the edge has
  // placed it.
  void makeChild(int k, SubdivQuadNode& refined, SubdivQuadNode& child, bool withRings = true) const;
  // Hands the visitor the node's two triangles as leaves, or with onePath the one that bit 20 of
  // path selects.
  void visitLeaves(int path, bool onePath);
  // Hands the visitor the leaves of the children from refined: every child's (only -1) or, as a
  // path descent, the one leaf of child only that path names.
  void visitChildLeaves(SubdivQuadNode& refined, int path, int only) const {
    visitChildrenAsLeaves(*this, refined, path, only);
  }

private:
  void emitLeaf(int path, bool second);
};

// Visits every leaf triangle of a quad patch (path -1) or the one that path names. rings[k] is
// the set-up ring of corner (k + 1) % 4.
void descendQuad(const SubdivMesh& mesh, const int edgeLevels[4], SubdivVisitor& visitor,
                 const std::vector<RingEntry> rings[4], const int gapIndex[4], const KUtils::Vector* secondPositions,
                 int path);
