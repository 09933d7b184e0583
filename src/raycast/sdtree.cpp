#include "raycast/sdtree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "foundation/hugepagearray.h"
#include "sobrane/progresscallback.h"
#include "sobrane/threadmanager.h"

using KUtils::Box;
using KUtils::ProgressCallback;
using KUtils::ThreadManager;
using KUtils::Vector;

namespace {

constexpr size_t kMaxFlatNodes = size_t(1) << 30;
// Subtrees below this depth are copied as parallel tasks.
constexpr int kTaskDepth = 8;

// count uninitialised elements for the flat copy, large arrays on 2 MiB pages, so that the kernel
// backs them with few page faults and the traversal misses the TLB less. Fails as the block stores
// do.
template <class T>
SDTreeFlatArray<T> newFlatArray(size_t count) {
  size_t capacity = 0;
  try {
    return SDTreeFlatArray<T>(static_cast<T*>(allocateHugePageStorage(count * sizeof(T), alignof(T), capacity)));
  } catch (const std::bad_alloc&) {
    throwSequenceBlockFailure();
  }
}

uint32_t groupsOf(int faceCount) {
  return static_cast<uint32_t>((faceCount + SDTreeLeafGroup::kLanes - 1) / SDTreeLeafGroup::kLanes);
}

// Flat nodes below node (a pair for every interior node) and leaf groups of its subtree.
void countFlat(const SDTreeNode* node, size_t& nodeCount, size_t& groupCount) {
  if (!node) return;
  if (node->flags == SDTreeNode::kLeaf) {
    groupCount += groupsOf(node->leaf.count);
    return;
  }
  nodeCount += 2;
  countFlat(node->children[0], nodeCount, groupCount);
  countFlat(node->children[1], nodeCount, groupCount);
}

// Where a subtree goes in the flat copy: the slot of its root, then the next free pair and group,
// as a depth-first copy of the whole tree would place them.
struct FlatPlace {
  uint32_t slot;
  uint32_t nextPair;
  uint32_t nextGroup;
};

// Copies the subtree at node to place, depth first: each interior node takes the next pair for
// its children, then the subtree below the plane is copied, then the one above. A null child
// becomes a leaf without faces.
// A leaf's groups' bounds pay for their test when the groups are smaller than the leaf's faces
// together by this factor.
constexpr float kNarrowingBounds = 0.6f;

// Writes the bounds of the leaf's groups, from first on, for groupCount groups; false when they
// would hardly narrow the leaf down: one group, or groups about as large as all the faces.
bool writeGroupBounds(const SDTreeLeafGroup* groups, uint32_t first, int groupCount, int faceCount, float* bounds) {
  float* out = bounds + SDTreeGroupBounds::kFloatsPerGroup * static_cast<size_t>(first);
  float leafLow[3] = {INFINITY, INFINITY, INFINITY};
  float leafHigh[3] = {-INFINITY, -INFINITY, -INFINITY};
  float groupSizes = 0.0f;
  for (int g = 0; g < groupCount; g++) {
    const SDTreeLeafGroup& group = groups[first + g];
    int lanes = std::min(faceCount - g * SDTreeLeafGroup::kLanes, SDTreeLeafGroup::kLanes);
    for (int axis = 0; axis < 3; axis++) {
      float low = group.corner[0][axis][0];
      float high = low;
      for (int lane = 0; lane < lanes; lane++) {
        for (int k = 0; k < 3; k++) {
          low = std::min(low, group.corner[k][axis][lane]);
          high = std::max(high, group.corner[k][axis][lane]);
        }
      }
      float centre = low + (high - low) * 0.5f;
      // Outward past the rounding of the centre and of the half size.
      float half = std::max(high - centre, centre - low) * (1.0f + 0x1p-20f) + 1e-37f;
      out[axis * groupCount + g] = centre;
      out[(3 + axis) * groupCount + g] = half;
      leafLow[axis] = std::min(leafLow[axis], low);
      leafHigh[axis] = std::max(leafHigh[axis], high);
      groupSizes += high - low;
    }
  }
  float leafSize = (leafHigh[0] - leafLow[0]) + (leafHigh[1] - leafLow[1]) + (leafHigh[2] - leafLow[2]);
  return groupCount > 1 && groupSizes < kNarrowingBounds * leafSize * static_cast<float>(groupCount);
}

void copyFlat(const SDTreeNode* node, SDTreeFlatNode* nodes, SDTreeLeafGroup* groups, float* bounds,
              FlatPlace& place) {
  SDTreeFlatNode& flat = nodes[place.slot];
  if (!node) {
    flat.word = SDTreeFlatNode::kLeaf;
    flat.group = place.nextGroup;
    return;
  }
  if (node->flags != SDTreeNode::kLeaf) {
    uint32_t pair = place.nextPair;
    place.nextPair += 2;
    flat.word = pair << 2 | static_cast<uint32_t>(node->flags);
    flat.split = node->split;
    place.slot = pair;
    copyFlat(node->children[0], nodes, groups, bounds, place);
    place.slot = pair + 1;
    copyFlat(node->children[1], nodes, groups, bounds, place);
    return;
  }
  int count = node->leaf.count;
  // The triangles lie anywhere in their store: ask for all of them before the first is read.
  for (int i = 0; i < count; i++) __builtin_prefetch(node->leaf.faces[i]->p);
  flat.word = static_cast<uint32_t>(count) << 2 | SDTreeFlatNode::kLeaf;
  const uint32_t firstGroup = place.nextGroup;
  for (int first = 0; first < count; first += SDTreeLeafGroup::kLanes) {
    SDTreeLeafGroup& group = groups[place.nextGroup++];
    group = SDTreeLeafGroup{};
    for (int lane = 0; lane < SDTreeLeafGroup::kLanes && first + lane < count; lane++) {
      StaticTriangle* face = node->leaf.faces[first + lane];
      for (int k = 0; k < 3; k++)
        for (int axis = 0; axis < 3; axis++) group.corner[k][axis][lane] = face->p[k][axis];
      group.id[lane] = face->id;
      group.face[lane] = face;
    }
  }
  bool narrowing = writeGroupBounds(groups, firstGroup, static_cast<int>(groupsOf(count)), count, bounds);
  flat.group = narrowing ? firstGroup : firstGroup | SDTreeFlatNode::kWholeLeaf;
}

// The copy of the tree's upper levels, made on the calling thread, and the subtrees below them,
// which the parts of the job first count and then copy, taking them one by one.
class FlattenJob final : public KUtils::ThreadJob {
public:
  // Notes the subtrees below kTaskDepth under node, in depth-first order, and counts the pairs
  // above them.
  void gather(const SDTreeNode* node, int depth) {
    if (node && node->flags != SDTreeNode::kLeaf && depth < kTaskDepth) {
      topPairs_++;
      gather(node->children[0], depth + 1);
      gather(node->children[1], depth + 1);
      return;
    }
    tasks_.push_back(Task{node, {}, 0, 0});
  }

  // Runs the parts: counting when no arrays are set, else copying.
  void runParts(KUtils::ThreadManager* threads, int parts) {
    next_.store(0, std::memory_order_relaxed);
    if (threads)
      threads->runParallel(parts, this, nullptr, 0);
    else
      run(nullptr, nullptr, 0, 1);
  }

  // The flat nodes (with the root and its pad) and groups of the whole tree, once counted.
  void totals(size_t& nodeCount, size_t& groupCount) const {
    nodeCount = 2 + 2 * topPairs_;
    groupCount = 0;
    for (const Task& task : tasks_) {
      nodeCount += task.nodeCount;
      groupCount += task.groupCount;
    }
  }

  void setArrays(SDTreeFlatNode* nodes, SDTreeLeafGroup* groups, float* bounds) {
    nodes_ = nodes;
    groups_ = groups;
    bounds_ = bounds;
  }

  // Copies the nodes above kTaskDepth and places the subtrees below them, in gather's order.
  void plan(const SDTreeNode* node, int depth, FlatPlace& place, size_t& task) {
    if (node && node->flags != SDTreeNode::kLeaf && depth < kTaskDepth) {
      uint32_t pair = place.nextPair;
      place.nextPair += 2;
      nodes_[place.slot].word = pair << 2 | static_cast<uint32_t>(node->flags);
      nodes_[place.slot].split = node->split;
      place.slot = pair;
      plan(node->children[0], depth + 1, place, task);
      place.slot = pair + 1;
      plan(node->children[1], depth + 1, place, task);
      return;
    }
    Task& placed = tasks_[task++];
    placed.place = place;
    place.nextPair += static_cast<uint32_t>(placed.nodeCount);
    place.nextGroup += static_cast<uint32_t>(placed.groupCount);
  }

  void run(int*, int*, int, int) override {
    for (size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < tasks_.size();) {
      Task& task = tasks_[i];
      if (nodes_)
        copyFlat(task.node, nodes_, groups_, bounds_, task.place);
      else
        countFlat(task.node, task.nodeCount, task.groupCount);
    }
  }

private:
  struct Task {
    const SDTreeNode* node;
    FlatPlace place;
    size_t nodeCount;
    size_t groupCount;
  };

  SDTreeFlatNode* nodes_ = nullptr;
  SDTreeLeafGroup* groups_ = nullptr;
  float* bounds_ = nullptr;
  size_t topPairs_ = 0;
  std::vector<Task> tasks_;
  std::atomic<size_t> next_{0};
};

}  // namespace

SDTree::SDTree(const SDTreeSettings& settings) : SDTreeBase(settings, false) {}

void SDTree::freeStores() {
  faces.freeMem();
  nodes.freeMem();
  leaves.freeMem();
  root = nullptr;
  flatNodes_.reset();
  leafGroups_.reset();
  groupBounds_.reset();
}

void SDTree::faceCorners(const StaticTriangle& face, Vector corners[3]) const {
  for (int i = 0; i < 3; i++) corners[i] = face.p[i];
}

void SDTree::splitFaceBox(const StaticTriangle& face, int axis, float position, Box& below, Box& above) {
  SDTreeBase::splitFaceBox(face.p, axis, position, below, above);
}

void SDTree::build(ProgressCallback* progress, ThreadManager* threads, int threadCount) {
  threadCount = std::max(threadCount, 0);
  if (threadCount != static_cast<int>(stacks_.size())) {
    stacks_.clear();
    stacks_.resize(threadCount);
  }
  flatNodes_.reset();
  leafGroups_.reset();
  groupBounds_.reset();
  if (!startBuild(progress, threads)) return;

  endMarker_ = faces.last->elements + faces.last->used;
  const bool jobsTree = threadedBuild_ && faces.count < settings_.threadedMinFaces;
  if (jobsTree) threadedBuild_ = false;
  try {
    if (threadedBuild_)
      buildThreaded(progress);
    else
      buildSingleThreaded(progress, jobsTree ? 1 : 0);
  } catch (...) {
    discardBuild();
    throw;
  }
  if (progress) {
    progress->stopTimer();
    progress->logMessage(0, kBuildTraceLevel, "Preparing faces for intersection tests.\n");
  }
  // The records are spent: their pages go back before the flat copy asks for as many, and the
  // kernel hands them out again, which costs less than pages it has not used yet.
  for (int i = 0; i < slotCount_; i++) slots_[i].records.freeMem();
  try {
    flatten();
  } catch (...) {
    flatNodes_.reset();
    leafGroups_.reset();
    groupBounds_.reset();
    discardBuild();
    throw;
  }
  stackEntries_ = 2 * statistics_.maxDepth() + 5;
  for (std::unique_ptr<SDTreeStackEntry[]>& stack : stacks_) {
    stack.reset();
    stack.reset(new SDTreeStackEntry[stackEntries_]);
  }
  if (progress) logStatistics(progress);
  freeBuild();
}

void SDTree::freeBuild() {
  nodes.freeMem();
  leaves.freeMem();
  root = nullptr;
}

void SDTree::buildSingleThreaded(ProgressCallback* progress, int start) {
  Sequence<FaceBuildRecord> store(settings_.blockSize);
  makeFaceRecords(store, progress);
  if (progress) progress->startTimer();
  buildNode(&root, sceneBox, store, store.count, start, progress, store, start);
}

void SDTree::buildThreaded(ProgressCallback* progress) {
  Slot& first = prepareSlots(progress);
  int faceCount = faces.count;
  unsigned bytes = static_cast<unsigned>(faceCount) * 28u;
  if (progress)
    progress->logMessage(0, kBuildTraceLevel, "Allocating memory for build data of %i faces (%i bytes, %.1f MB).\n",
                         faceCount, static_cast<int>(bytes), bytes / 1048576.0);
  makeFaceRecords(first.records, progress);
  if (progress) progress->startTimer();
  runJobs(progress);
}


void SDTree::flatten() {
  if (!root) return;
  FlattenJob job;
  job.gather(root, 0);
  KUtils::ThreadManager* threads = threadedBuild_ ? threadManager_ : nullptr;
  job.runParts(threads, slotCount_);
  size_t nodeCount, groupCount;
  job.totals(nodeCount, groupCount);
  // A flat word addresses at most 2^30 nodes, a leaf's first group is a 31-bit index.
  if (nodeCount > kMaxFlatNodes || groupCount >= SDTreeFlatNode::kWholeLeaf) throwSequenceBlockFailure();
  flatNodes_ = newFlatArray<SDTreeFlatNode>(nodeCount);
  leafGroups_ = newFlatArray<SDTreeLeafGroup>(groupCount);
  size_t boundCount = SDTreeGroupBounds::kFloatsPerGroup * groupCount;
  groupBounds_ = newFlatArray<float>(boundCount + SDTreeGroupBounds::kPad);
  std::fill_n(groupBounds_.get() + boundCount, SDTreeGroupBounds::kPad, 0.0f);
  // The root and a pad, so that every pair of children starts at an even index.
  flatNodes_[1] = SDTreeFlatNode{SDTreeFlatNode::kLeaf, {0.0f}};
  job.setArrays(flatNodes_.get(), leafGroups_.get(), groupBounds_.get());
  FlatPlace place = {0, 2, 0};
  size_t task = 0;
  job.plan(root, 0, place, task);
  job.runParts(threads, slotCount_);
}
