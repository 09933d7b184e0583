// Node layout of the static tree, read by its traversal and by the bake camera.
#pragma once

class StaticTriangle;

// A leaf's faces: count pointers sorted by address, then the end marker (the address one past
// the triangle store's last record); count + 1 consecutive entries of the leaf store.
struct SDTreeLeaf {
  int count;
  StaticTriangle** faces;
};

struct SDTreeNode {
  static constexpr int kLeaf = 4;

  int flags;    // kLeaf, or the split axis 0, 1, 2 of an interior node
  float split;  // plane position of an interior node
  union {
    SDTreeNode* children[2];  // interior: below and above the plane; null is an empty subtree
    SDTreeLeaf leaf;
  };
};
