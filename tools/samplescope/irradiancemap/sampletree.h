// The lookup tree of an irradiance map: a bounding-box tree whose inner nodes split space by an
// axis-aligned plane and whose leaves are the samples themselves, where the map's store keeps them.
#pragma once

#include "foundation/sequence.h"
#include "sobrane/box.h"

#include <cstdint>

namespace KUtils {
struct IrradianceSample;
}

struct SampleTreeNode {
  // Positions, or in a tree of spheres the samples' spheres of influence.
  KUtils::Box box;
  uint32_t flags;  // split axis in bits 0-1, and which children are samples
  float split;     // on the split axis; only orders the children of a search
  void* left;      // a SampleTreeNode, or an KUtils::IrradianceSample when its flag says so
  void* right;
  // In a tree of sizes, the least 1 / size below the node; 1e18 in the other trees.
  float minInverseSize;

  static constexpr uint32_t axisMask = 3;
  static constexpr uint32_t leftIsSample = 0x80;
  static constexpr uint32_t rightIsSample = 0x40;

  int axis() const { return static_cast<int>(flags & axisMask); }
};

class SampleTree {
 public:
  // What the node boxes bound besides the positions.
  enum class Bounds {
    positions,  // the samples' positions only
    spheres,    // spheres of radius sqrt(size), the overlapping lookup's reach
    sizes,      // positions, and each node's minInverseSize
  };

  static constexpr int nodesPerBlock = 20000;

  SampleTree() : nodes_(nodesPerBlock) {}
  SampleTree(const SampleTree&) = delete;
  SampleTree& operator=(const SampleTree&) = delete;

  // Builds the tree over samples[0 .. count), reordering the array; with fewer than two samples
  // there is no tree. The samples must stay where they are while the tree is used. When a node
  // block cannot be allocated, throws the text "[_SequenceBlock] Could not allocate memory".
  void build(KUtils::IrradianceSample** samples, int count, Bounds bounds);
  // Forgets the tree and empties the node list, keeping its blocks for the next build.
  void clear();
  // Forgets the tree and frees the node list's blocks.
  void freeMem();

  // The top node, null when there is no tree.
  const SampleTreeNode* root() const { return root_; }
  // The depth of the last build, leaves included (2 for two samples); 0 without a tree.
  int depth() const { return depth_; }
  int nodeCount() const { return nodes_.count; }

 private:
  Sequence<SampleTreeNode> nodes_;
  SampleTreeNode* root_ = nullptr;
  int depth_ = 0;

  // The top of the subtree over samples[0 .. n), n at least 1: the sample itself when n is 1,
  // else a new node. A node that set one sample apart for its sphere lets its other child set
  // none apart at its top.
  void* buildNode(KUtils::IrradianceSample** samples, int n, Bounds bounds, int depth, bool maySetApart);
};
