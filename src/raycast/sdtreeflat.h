// The form of the ray server's static tree that its traversal reads: the built nodes copied into
// one array, a pair of children with the pairs below it that rays cross most in one block of two
// cache lines, the leaves' triangles copied, four to a group, into one array of test data, and the
// bounds of each group, which let a leaf's test skip the groups that the ray passes far from.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/hugepagearray.h"

class StaticTriangle;

// Eight bytes, so that the two children of a node share a cache line. word holds the kind in
// bits 0-1: the split axis 0, 1, 2 of an interior node, or kLeaf. An interior node's children
// are the pair at index word >> 2 (below, then above the plane), an even index: the array starts
// on a block, so a pair shares one 16-byte piece of a line. A leaf's word >> 2 faces fill
// the groups from firstGroup() on; a leaf without faces stands for a null child. A leaf whose
// groups' bounds would hardly narrow it down tests all its groups without them.
struct SDTreeFlatNode {
  static constexpr uint32_t kLeaf = 3;
  static constexpr uint32_t kWholeLeaf = 1u << 31;  // in group
  // Nodes in a block, two cache lines from an index that is a multiple of it.
  static constexpr uint32_t kBlockNodes = 16;

  uint32_t word;
  union {
    float split;          // interior
    uint32_t group;  // leaf: the first group, and kWholeLeaf
  };

  bool isLeaf() const { return isLeaf(word); }
  bool isNull() const { return isNull(word); }
  int axis() const { return static_cast<int>(axis(word)); }
  uint32_t children() const { return children(word); }
  uint32_t faceCount() const { return children(word); }
  // The same of a word read before, which the traversal keeps in a register.
  static bool isLeaf(uint32_t word) { return (word & 3) == kLeaf; }
  static bool isNull(uint32_t word) { return word == kLeaf; }
  static uint32_t axis(uint32_t word) { return word & 3; }
  static uint32_t children(uint32_t word) { return word >> 2; }
  uint32_t firstGroup() const { return group & ~kWholeLeaf; }
  bool wholeLeaf() const { return (group & kWholeLeaf) != 0; }
};

// Four floats or ints that arithmetic and comparisons treat lane by lane.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

// Four consecutive entries of a leaf, by corner, coordinate and lane: the corners of each triangle
// (StaticTriangle::p), its id and the triangle itself. Three cache lines. The lanes after a
// leaf's last face are zero and hold no triangle.
struct alignas(64) SDTreeLeafGroup {
  static constexpr int kLanes = 4;

  Float4 corner[3][3];
  Int4 id;
  StaticTriangle* face[kLanes];
};

// Eight floats or ints, lane by lane as Float4; on processors without AVX2 two halves of four.
using Float8 = float __attribute__((vector_size(32)));
using Int8 = int __attribute__((vector_size(32)));

// The bounds of a leaf's groups, by coordinate and group: the g groups from firstGroup() on have
// their 6 g floats from 6 firstGroup() on, the centres' x of every group, then their y and z, then
// the half sizes' x, y and z. A box holds its group's corners with room for the rounding of its
// centre. The array ends in kPad more floats, so that a group test may read eight lanes from any
// group of the array.
struct SDTreeGroupBounds {
  static constexpr int kLanes = 8;
  static constexpr int kPad = kLanes;
  static constexpr int kFloatsPerGroup = 6;
};

// An array of the flat copy; its memory comes from allocateHugePageStorage.
struct SDTreeFlatFree {
  void operator()(void* array) const { freeHugePageStorage(array); }
};
template <class T>
using SDTreeFlatArray = std::unique_ptr<T[], SDTreeFlatFree>;
