// Checks of the nodes of a descent, walked with the nodes' own operations.
#pragma once

#include <gtest/gtest.h>

#include "displacement/ringbuild.h"
#include "displacement/subdivrows.h"
#include "subdivtestnets.h"

namespace subdivtest {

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
