// Checks of a built static tree that need no ray: where each triangle is, how cells nest, and
// whether two trees are the same.
#pragma once

#include <string>
#include <vector>

#include "raycast/sdtree.h"
#include "testscenes.h"

// Appends the triangles to the tree's store with ids 1, 2, ... in order, as the ray server would.
void addFaces(SDTree& tree, const std::vector<TriangleCorners>& triangles);

// Walks the tree from its scene box and reports every broken invariant as one line: split planes
// inside their cell; leaf entries sorted by address and closed by the end marker; every triangle
// whose geometry reaches into a cell's interior listed in that cell's leaf (never under a null
// child); every listed triangle's box touching the leaf's cell; leaf and entry counts as the
// statistics give them. triangles are the corners added with ids 1, 2, ...
std::vector<std::string> treeFaults(const SDTree& tree, const std::vector<TriangleCorners>& triangles);

// A text of the tree's shape: split axes and positions, and each leaf's triangle ids; two trees
// over the same triangles are the same tree when their texts are equal.
std::string treeShape(const SDTree& tree);
