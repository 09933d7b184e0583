// The ray server's kd-tree over static triangles: its build on the worker threads (sdtree.cpp,
// over the node build that all static trees share, sdtreebuilder.cpp), the flat copy that its
// traversal reads (sdtreeflat.h), its traversal (sdtreetraversal.cpp) and its log statistics
// (buildstatistics.cpp).
#pragma once

#include <memory>
#include <vector>

#include "raycast/sdtreebase.h"
#include "raycast/sdtreeflat.h"
#include "raycast/statictriangle.h"

namespace KUtils {
class ProgressCallback;
class ThreadManager;
struct RaycastRecord;
}  // namespace KUtils

// One entry of a traversal stack: a subtree still to visit over the segment [start, end], by its
// index in the flat nodes. The node's word comes along, so that the walk goes on from it without
// waiting on the node.
struct SDTreeStackEntry {
  uint32_t node;
  uint32_t word;
  double start;
  double end;
};

class SDTree : public SDTreeBase<StaticTriangle> {
public:
  explicit SDTree(const SDTreeSettings& settings = SDTreeSettings());

  // Builds the tree over the faces; threadCount render threads get traversal stacks. Without
  // progress nothing is logged and nothing aborts; without threads, with multithreaded 0 or below
  // the settings' threadedMinFaces, the build runs on the calling thread. Only the flat copy and
  // the faces are kept: the node tree and the build's records are freed once it is made. An abort leaves a partial or empty tree. A failure (also
  // one inside a worker's job) empties the tree and is thrown again on the calling thread once
  // every job has ended.
  void build(KUtils::ProgressCallback* progress, KUtils::ThreadManager* threads, int threadCount);
  // Records a hit closer than rc's hit distance and not beyond tMax, answering 1; 0 otherwise
  // (the hit fields may then hold a hit just beyond tMax). Read-only on the tree; the stack is
  // that of rc.threadIndex.
  int intersect(KUtils::RaycastRecord& rc) const;
  // The leaf test's forms: one for any x86-64 processor and one for processors with AVX2, BMI2
  // and fused multiply-adds. Both give the same hits.
  enum class Kernel { baseline, avx2 };
  // avx2 where the processor has all three, else baseline; what intersect uses.
  static Kernel bestKernel();
  // intersect with the given kernel, which the processor must support.
  int intersect(KUtils::RaycastRecord& rc, Kernel kernel) const;

  using SDTreeBase::splitFaceBox;
  // Bounds of the parts of a triangle in corner form below and above the plane.
  static void splitFaceBox(const StaticTriangle& face, int axis, float position, KUtils::Box& below,
                           KUtils::Box& above);

  // Frees the faces, nodes and leaves; the tree becomes empty.
  void freeStores();
  // Entries of each traversal stack (2 x maximum depth + 5), 0 before a build with faces.
  int stackEntries() const { return stackEntries_; }
  // The flat copy that the traversal reads: the root at index 0; null when the tree is empty.
  const SDTreeFlatNode* flatNodes() const { return flatNodes_.get(); }
  const SDTreeLeafGroup* leafGroups() const { return leafGroups_.get(); }
  const float* groupBounds() const { return groupBounds_.get(); }

private:
  // The corners as the ray server added them.
  void faceCorners(const StaticTriangle& face, KUtils::Vector corners[3]) const override;
  // The root at level and depth start: 0, or 1 for the tree of the threaded build; the records'
  // store on huge pages from its first block when large.
  void buildSingleThreaded(KUtils::ProgressCallback* progress, int start, bool large);
  // Over as many faces as SDTreeSettings::threadedMinFaces; the slots' records on huge pages.
  void buildThreaded(KUtils::ProgressCallback* progress);
  // Copies the built nodes and leaves into the arrays that the traversal reads, in parallel
  // subtrees on the build's threads when it is threaded; the build's records are freed before
  // the copy.
  void flatten();
  void logStatistics(KUtils::ProgressCallback* progress) const;
  void freeBuild();

  int stackEntries_ = 0;
  std::vector<std::unique_ptr<SDTreeStackEntry[]>> stacks_;  // one per render thread
  // The tree as the traversal reads it: the root at index 0, null when the tree is empty.
  SDTreeFlatArray<SDTreeFlatNode> flatNodes_;
  SDTreeFlatArray<SDTreeLeafGroup> leafGroups_;
  SDTreeFlatArray<float> groupBounds_;
};
