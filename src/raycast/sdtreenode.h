// Node layout of the static trees, read by their traversals and by the bake camera.
#pragma once

class StaticTriangle;

// A leaf's faces: count consecutive entries of the leaf store. The ray server's tree sorts them
// by address and follows them with an end marker (the address one past the triangle store's last
// record); the per-object trees keep the build's record order and add no marker.
template <class Primitive>
struct SDTreeLeafOf {
  int count;
  Primitive** faces;
};

template <class Primitive>
struct SDTreeNodeOf {
  static constexpr int kLeaf = 4;

  int flags;    // kLeaf, or the split axis 0, 1, 2 of an interior node
  float split;  // plane position of an interior node
  union {
    SDTreeNodeOf* children[2];  // interior: below and above the plane; null is an empty subtree
    SDTreeLeafOf<Primitive> leaf;
  };
};

using SDTreeLeaf = SDTreeLeafOf<StaticTriangle>;
using SDTreeNode = SDTreeNodeOf<StaticTriangle>;
