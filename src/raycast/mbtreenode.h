// Node layout of the motion-blur trees, read by their traversals.
#pragma once

#include "sobrane/vector.h"

// A leaf's faces: count consecutive entries of the leaf store, in the build's record order.
template <class Primitive>
struct MBTreeLeafOf {
  int count;
  Primitive** faces;
};

// The splitting plane of an interior node moves with the node's velocity: on axis a it holds the
// points with x[a] - velocity[a] t = split. An interior node on axis 3 splits time at split.
template <class Primitive>
struct MBTreeNodeOf {
  static constexpr int kLeaf = 0x8000;
  static constexpr int kTimeAxis = 3;

  int flags;                // kLeaf, or the split dimension 0-3 of an interior node
  float split;              // plane position in the moving frame, or a time
  KUtils::Vector velocity;  // mean velocity of the faces that reached the node; leaves too
  union {
    MBTreeNodeOf* children[2];  // interior: at or below, at or above the split; null is empty
    MBTreeLeafOf<Primitive> leaf;
  };
};
