// The descent shared by triangle and quad nodes: from a root made of a patch's set-up rings down
// to every leaf or to the one leaf a path names. A node type offers initRoot, evalCorners, refine,
// makeChild, visitLeaves and visitChildLeaves, with its corner count as Node::kCorners. Every node
// that holds a vertex's ring sums it from the ring's anchor, so each finds the vertex to the same
// bits: a full descent places each vertex once and hands it on (to siblings through the refined
// node, across an edge between a node's children through a store), and a path descent, placing
// the vertices on its path itself, meets the very values the full descent gives its leaf.
#pragma once

#include <algorithm>
#include <vector>

#include "displacement/ringbuild.h"
#include "displacement/subdivrows.h"
#include "displacement/subdivvisitor.h"

class SubdivMesh;
struct RingEntry;

// Two bits per level, the first split in the highest pair: a descent of depth D stores the child
// index of its first split at pair D - 1. Children 0-2 (0-3 on quads) are corner children, 3 the
// middle child of a triangle.
inline int getChildIndex(int path, int k) { return (path >> (2 * k)) & 3; }
inline int setChildIndex(int path, int k, int i) { return (path & ~(3 << (2 * k))) | (i << (2 * k)); }

// Gives each edge between node's children a store from the descent's rows: the nodes on either
// side of it, down to the leaves, then place each vertex inside it once.
template <class Node>
void shareInteriorEdges(const Node& node, Node& refined) {
  for (int s = 0; s < Node::kCorners; s++) refined.interior[s] = node.rows->edgeStore(node.level, s);
  refined.interiorSpan = node.rows->storeSpan(node.level);
}

// The slots of a child edge that lies on an edge between the children of a node, from refined's
// store of that edge, run from the store's start (forward) or from its end.
template <class Node>
EdgeSlots interiorSlots(const Node& refined, int edge, bool forward) {
  const int span = refined.interiorSpan;
  return forward ? EdgeSlots{refined.interior[edge], 0, span} : EdgeSlots{refined.interior[edge], span, 0};
}

// The node edges, bit e for edge e, whose new vertices node places from rings: those of edges
// whose level it has not reached, unless the node across has placed them.
template <class Node>
unsigned edgesToPlace(const Node& node) {
  unsigned edges = 0;
  for (int e = 0; e < Node::kCorners; e++)
    if (node.level < node.edgeLevel[e] && !node.slots[e].placed()) edges |= 1u << e;
  return edges;
}

// Visits every leaf a levels below node.
template <class Node>
void visitAll(Node& node, int a, int path) {
  node.evalCorners();
  if (a == 0) {
    node.visitLeaves(path, false);
    return;
  }
  Node refined;
  node.refine(refined, a == 1);
  if (a == 1) {
    node.visitChildLeaves(refined, path, -1);
    return;
  }
  shareInteriorEdges(node, refined);
  for (int i = 0; i < 4; i++) {
    Node child;
    node.makeChild(i, refined, child);
    visitAll(child, a - 1, setChildIndex(path, a - 1, i));
  }
}

// Visits the one leaf a levels below node that path names.
template <class Node>
void visitPath(Node& node, int a, int path) {
  node.evalCorners();
  if (a == 0) {
    node.visitLeaves(path, true);
    return;
  }
  Node refined;
  node.refine(refined, a == 1);
  if (a == 1) {
    node.visitChildLeaves(refined, path, getChildIndex(path, 0));
    return;
  }
  Node child;
  node.makeChild(getChildIndex(path, a - 1), refined, child);
  visitPath(child, a - 1, path);
}

// Visits the leaves of node's children from refined: every child's (only -1) or those of child
// only as a path descent names them, each child made without rings.
template <class Node>
void visitChildrenAsLeaves(const Node& node, Node& refined, int path, int only) {
  for (int i = 0; i < 4; i++) {
    if (only >= 0 && i != only) continue;
    Node child;
    node.makeChild(i, refined, child, false);
    child.visitLeaves(setChildIndex(path, 0, i), only >= 0);
  }
}

// Runs the descent of a patch whose depth is its largest edge level: every leaf for path -1, else
// the leaf path names.
template <class Node>
void descend(const SubdivMesh& mesh, const int* edgeLevels, SubdivVisitor& visitor, const std::vector<RingEntry>* rings,
             const int* gapIndex, const KUtils::Vector* secondPositions, int path) {
  const int depth = *std::max_element(edgeLevels, edgeLevels + Node::kCorners);
  SubdivRows rows(Node::kCorners, ringCapacity(rings, Node::kCorners), depth);
  Node root;
  root.initRoot(rows, mesh, edgeLevels, visitor, rings, gapIndex, secondPositions);
  if (path == -1)
    visitAll(root, depth, 0);
  else
    visitPath(root, depth, path);
}
