// Small control nets and a recording visitor for the subdivision tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "displacement/ringbuild.h"
#include "displacement/subdivmesh.h"
#include "displacement/subdivpatchsetup.h"
#include "displacement/subdivrows.h"
#include "displacement/subdivvisitor.h"

namespace subdivtest {

// A net as the host gives it: positions, three vertex indices per face and the visible-edge bits
// of each face (bit k for edge k).
struct NetSpec {
  std::vector<KUtils::Vector> positions;
  std::vector<int> faces;
  std::vector<int> visibleEdges;  // one per face; empty means all visible

  int vertexCount() const { return static_cast<int>(positions.size()); }
  void addFace(int a, int b, int c, int visible = 7);
};

// The net carried into a SubdivMesh through a host mesh, edges built and paired.
void buildNet(const NetSpec& spec, SubdivMesh& mesh);

// An equilateral lattice of spacing h, cols x rows vertices, vertex (i, j) at
// ((i + j / 2) h, j h sqrt(3) / 2, height(x, y)), two triangles per cell; the vertex index is
// j * cols + i.
NetSpec triangleLattice(int cols, int rows, float h, const std::function<float(float, float)>& height);
// A grid of unit squares, cols x rows vertices on z = 0, each square two triangles whose shared
// diagonal (from its lower left to its upper right corner) is hidden.
NetSpec quadGrid(int cols, int rows);
// quadGrid(4, 4) on z = 0.1 x y whose centre square shows its diagonal, so its two triangle
// patches border quad patches.
NetSpec mixedGrid();
// The cube [-1, 1]^3 as six quads of two triangles each, wound outwards.
NetSpec cube();
// The octahedron with vertices at +-1 on each axis, all edges visible.
NetSpec octahedron();

// The set-up of one patch of a paired net with equal segment counts on every edge.
SubdivPatchSetup setupPatch(const SubdivMesh& mesh, const SubdivPatchRef& patch, int segments);

struct Leaf {
  VectorPair pos[3];
  VectorPair normal[3];
  KUtils::Vector coords[3];
  int path;
};

// Records every leaf; displaces every vertex by height(first position), when set.
class RecordingVisitor : public SubdivVisitor {
public:
  std::vector<Leaf> leaves;
  std::function<float(const KUtils::Vector&)> height;
  int displaceCalls = 0;

  void visitLeaf(const VectorPair pos[3], const VectorPair normal[3], const KUtils::Vector coords[3], int path) override;
  void displaceVertices(int count, const VectorPair* pos, const VectorPair* normal, const KUtils::Vector* coords,
                        float* distances) override;
};

// Accepts every leaf and moves no vertex.
class NullVisitor : public SubdivVisitor {
public:
  void visitLeaf(const VectorPair*, const VectorPair*, const KUtils::Vector*, int) override {}
  void displaceVertices(int, const VectorPair*, const VectorPair*, const KUtils::Vector*, float*) override {}
};

// Every leaf of a patch.
std::vector<Leaf> allLeaves(const SubdivPatchSetup& patch, const std::function<float(const KUtils::Vector&)>& height = {});

// The number of distinct points among points, those closer than eps counting as one.
int distinctPoints(const std::vector<KUtils::Vector>& points, float eps);

// The vertex indices of a ring.
std::vector<int> ringVertices(const std::vector<RingEntry>& ring);
// The edge joining vertices a and b, -1 when there is none.
int findEdge(const SubdivMesh& mesh, int a, int b);

// The rings of new vertices met while walking a descent's nodes, by neighbour count.
struct RingCensus {
  int byCount[9] = {};
  int boundary = 0;

  // Counts a ring of n neighbours: 4 on the boundary, where its gap must be boundaryGap, else
  // closed.
  void add(int n, int gapIndex, int boundaryGap);
  // Rings of 6 and 7 neighbours were met, and none but those and the boundary's 4.
  void expectOnlyEdgeVertexRings() const;
};

// Every corner ring of node runs from the previous corner (entry 0) to the next one (entry n - 1),
// as the control points of the node's level, and has a gap index inside it when it has one.
template <class Node>
void expectCornerOrder(const Node& node) {
  constexpr int corners = Node::kCorners;
  for (int i = 0; i < corners; i++) {
    const int prev = (i + corners - 1) % corners, next = (i + 1) % corners;
    const KUtils::Vector& first = node.ring[i][0].pos[0];
    const KUtils::Vector& last = node.ring[i][node.n[i] - 1].pos[0];
    EXPECT_LT((first - node.ring[prev][node.n[prev]].pos[0]).length(), 1e-5f);
    EXPECT_LT((last - node.ring[next][node.n[next]].pos[0]).length(), 1e-5f);
    EXPECT_TRUE(node.gapIndex[i] == -1 || (node.gapIndex[i] >= 1 && node.gapIndex[i] <= node.n[i] - 1));
  }
}

// Calls check(root, depth) with the root node of every patch of the net that Node refines
// (quads for the quad node, triangles for the triangle node), all edges at segments.
template <class Node, class Check>
void checkEveryRoot(const SubdivMesh& mesh, int segments, Check&& check) {
  NullVisitor visitor;
  for (const SubdivPatchRef& p : mesh.listPatches()) {
    if (p.isQuad != (Node::kCorners == 4)) continue;
    SubdivPatchSetup setup = setupPatch(mesh, p, segments);
    SubdivRows rows(Node::kCorners, ringCapacity(setup.rings, Node::kCorners), setup.depth);
    Node root;
    root.initRoot(rows, mesh, setup.edgeLevels, visitor, setup.rings, setup.gapIndex, nullptr);
    check(root, setup.depth);
  }
}

}  // namespace subdivtest
