// The ray server's kd-tree over static triangles: its stores, its build on the worker threads
// (sdtreebuilder.cpp), its traversal (sdtreetraversal.cpp) and its log statistics
// (buildstatistics.cpp).
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <vector>

#include <windows.h>

#include "foundation/criticalsection.h"
#include "foundation/sequence.h"
#include "raycast/buildstatistics.h"
#include "raycast/facebuildrecord.h"
#include "raycast/sdtreenode.h"
#include "raycast/statictriangle.h"
#include "sobrane/box.h"

namespace KUtils {
class ProgressCallback;
class ThreadManager;
struct RaycastRecord;
}  // namespace KUtils

class SDTreeBuildSlot;

// Build tunables that are not the ray server's tree parameters.
struct SDTreeSettings {
  int buildSlots = 0;          // build jobs at most at once; 0: one per processor
  int handOffMinFaces = 1500;  // a node hands its upper child to another job only above this
  int blockSize = 20000;       // elements per block of every store
};

// One entry of a traversal stack: a subtree still to visit over the segment [start, end].
struct SDTreeStackEntry {
  const SDTreeNode* node;
  double start;
  double end;
};

// The split that the node build chose: an axis of -1 means none.
struct SDTreeSplit {
  int axis;
  float position;
  double cost;
  bool middle;  // the middle of the faces' bounds, which raises the level
};

class SDTree {
public:
  float faceLevelCoeff = 2.0f;  // growth of the leaf face limit with the level
  float minLeafSize = 0.0f;     // shorter cell diagonals make leaves; below 1e-6 counts as 1e-6
  int maxLevels = 60;
  int multithreaded = 1;        // build on the thread manager when one is given

  SDTreeNode* root = nullptr;   // null: empty tree
  KUtils::Box sceneBox;         // union of the triangles' boxes at the last build
  Sequence<StaticTriangle> faces;     // filled by the ray server, corner form until a build
  Sequence<SDTreeNode> nodes;
  Sequence<StaticTriangle*> leaves;   // runs of leaf entries

  explicit SDTree(const SDTreeSettings& settings = SDTreeSettings());
  ~SDTree();
  SDTree(const SDTree&) = delete;
  SDTree& operator=(const SDTree&) = delete;

  // Builds the tree over the faces; threadCount render threads get traversal stacks. Without
  // progress nothing is logged and nothing aborts; without threads, or with multithreaded 0, the
  // build runs on the calling thread. An abort leaves a partial or empty tree. A failure (also
  // one inside a worker's job) empties the tree and is thrown again on the calling thread once
  // every job has ended.
  void build(KUtils::ProgressCallback* progress, KUtils::ThreadManager* threads, int threadCount);
  // Builds the subtree over the first count records inside cell into *out (null when empty or
  // stopped). upperStore holds the records waiting for upper children above the node's own.
  void buildNode(SDTreeNode** out, const KUtils::Box& cell, Sequence<FaceBuildRecord>& records,
                 int count, int level, KUtils::ProgressCallback* progress,
                 Sequence<FaceBuildRecord>& upperStore, int depth);
  // Records a hit closer than rc's hit distance and not beyond tMax, answering 1; 0 otherwise
  // (the hit fields may then hold a hit just beyond tMax). Read-only on the tree; the stack is
  // that of rc.threadIndex.
  int intersect(KUtils::RaycastRecord& rc) const;

  // Faces a node at level may hold and still be a leaf: trunc(1 + level * faceLevelCoeff), times
  // (level - maxLevels / 2 + 1) on the level term from 2 * level >= maxLevels on.
  int leafFaceLimit(int level) const;
  // The best split of a node over count records with bounds inside cell: empty space cut off
  // below or above (strictly cheaper to win) or the middle (cheaper or equal wins), axes x, y, z.
  static SDTreeSplit chooseSplit(const KUtils::Box& cell, const KUtils::Box& bounds,
                                 const KUtils::Vector& middle, const int lowCount[3],
                                 const int highCount[3], int count);
  // Bounds of the parts of a triangle in corner form below and above the plane.
  static void splitFaceBox(const StaticTriangle& face, int axis, float position, KUtils::Box& below,
                           KUtils::Box& above);

  // Frees the faces, nodes and leaves; the tree becomes empty.
  void freeStores();
  const BuildStatistics& statistics() const { return statistics_; }
  // Entries of each traversal stack (2 x maximum depth + 5), 0 before a build with faces.
  int stackEntries() const { return stackEntries_; }

private:
  friend class SDTreeBuildSlot;
  class SlotClaim;

  void buildSingleThreaded(KUtils::ProgressCallback* progress);
  void buildThreaded(KUtils::ProgressCallback* progress);
  void makeFaceRecords(Sequence<FaceBuildRecord>& store, KUtils::ProgressCallback* progress);
  SDTreeNode* newNode();
  void makeLeaf(SDTreeNode* node, Sequence<FaceBuildRecord>& records, int count, int level);
  bool stopped(KUtils::ProgressCallback* progress) const;
  SDTreeBuildSlot* claimSlot();
  void queueSlot(SDTreeBuildSlot& slot);
  void unqueueSlot(SDTreeBuildSlot& slot);
  void releaseSlot(SDTreeBuildSlot& slot);
  void finishJob(SDTreeBuildSlot& slot);
  void recordJobFailure(const char* text, std::exception_ptr failure);
  void rethrowJobFailure();
  void discardBuild();
  void restoreCorners();
  void prepareFaces();
  void logStatistics(KUtils::ProgressCallback* progress) const;

  SDTreeSettings settings_;
  BuildStatistics statistics_;
  int edgeFormCount_ = 0;          // leading faces already in edge form
  StaticTriangle* endMarker_ = nullptr;

  SpinCriticalSection slotLock_;   // slots' busy flags; taken before jobLock_
  int slotCount_ = 0;
  std::unique_ptr<SDTreeBuildSlot[]> slots_;
  SpinCriticalSection jobLock_;    // pendingJobs_ and the failure
  int pendingJobs_ = 0;
  HANDLE doneEvent_ = nullptr;     // manual reset, set when pendingJobs_ drops to 0
  KUtils::ThreadManager* threadManager_ = nullptr;
  bool threadedBuild_ = false;
  std::atomic<int> failed_{0};     // a job failed: every node build stops
  char failureText_[512] = {};
  std::exception_ptr failure_;     // a failure that was not a text

  int stackEntries_ = 0;
  std::vector<std::unique_ptr<SDTreeStackEntry[]>> stacks_;  // one per render thread
};
