// Checks of a built static tree that need no ray: where each triangle is, how cells nest, and
// whether two trees are the same.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "raycast/sdtree.h"
#include "testscenes.h"

// Appends the triangles to the tree's store with ids 1, 2, ... in order, as the ray server would.
void addFaces(SDTree& tree, const std::vector<TriangleCorners>& triangles);

// The faces of a leaf of the flat copy, in entry order.
std::vector<const StaticTriangle*> leafFaces(const SDTree& tree, const SDTreeFlatNode& leaf);
// Calls visit for the flat node at index and every node below it, parents first; nothing for an
// empty tree.
void visitFlat(const SDTree& tree, uint32_t index, const std::function<void(const SDTreeFlatNode&)>& visit);
// The ids of the triangles in the leaves below the flat node at index, sorted, each once.
std::vector<int> subtreeIds(const SDTree& tree, uint32_t index);

// Walks the flat copy from the scene box and reports every broken invariant as one line: split
// planes inside their cell; leaf entries sorted by address; every triangle whose geometry reaches
// into a cell's interior listed in that cell's leaf (never under a null child); every listed
// triangle's box touching the leaf's cell; no more leaves than the statistics count. triangles are
// the corners added with ids 1, 2, ...
std::vector<std::string> treeFaults(const SDTree& tree, const std::vector<TriangleCorners>& triangles);

// A text of the tree's shape: split axes and positions, and each leaf's triangle ids; two trees
// over the same triangles are the same tree when their texts are equal.
std::string treeShape(const SDTree& tree);
