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
  SubdivVisitor* visitor;
  int edgeLevel[4];  // edge s joins corner s and s + 1
  int level;
  VectorPair cornerPos[4];
  VectorPair cornerNormal[4];
  uint8_t done[4];
  KUtils::Vector cornerUV[4];  // (0, u, v) in the patch's square
  SubdivVertex facePoint;      // on a refined node, the face point of the node's quad
  uint8_t diagonal;            // 1 splits a leaf from corner 1 to 3, 0 from corner 0 to 2

  // The root of a descent in rows: set-up ring k loaded into corner (k + 1) % 4 at level 0.
  void initRoot(SubdivRows& storage, const SubdivMesh& mesh, const int edgeLevels[4], SubdivVisitor& visit,
                const std::vector<RingEntry> rings[4], const int gaps[4], const KUtils::Vector* secondPositions);
  // Places every corner not yet done on the limit surface, displaces it and marks it done.
  void evalCorners();
  // One Loop step of the four rings into this level's refined row, and the face point.
  void refine(SubdivQuadNode& refined) const;
  // Child k: corners (face point, new vertex on edge k - 1, corner k, new vertex on edge k).
  void makeChild(int k, const SubdivQuadNode& refined, SubdivQuadNode& child) const;
  // Hands the visitor the node's two triangles as leaves, or with onePath the one that bit 20 of
  // path selects.
  void visitLeaves(int path, bool onePath);

private:
  void emitLeaf(int path, bool second);
};

// Visits every leaf triangle of a quad patch (path -1) or the one that path names. rings[k] is
// the set-up ring of corner (k + 1) % 4.
void descendQuad(const SubdivMesh& mesh, const int edgeLevels[4], SubdivVisitor& visitor,
                 const std::vector<RingEntry> rings[4], const int gapIndex[4], const KUtils::Vector* secondPositions,
                 int path);
