#include "raycast/sdtree.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "foundation/hugepagearray.h"
#include "foundation/parallelranges.h"
#include "foundation/threadslot.h"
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
SDTreeFlatArray<T> newFlatArray(size_t count, size_t alignment) {
  size_t capacity = 0;
  try {
    return SDTreeFlatArray<T>(static_cast<T*>(allocateHugePageStorage(count * sizeof(T), alignment, capacity)));
  } catch (const std::bad_alloc&) {
    throwSequenceBlockFailure();
  }
}

uint32_t groupsOf(int faceCount) {
  return static_cast<uint32_t>((faceCount + SDTreeLeafGroup::kLanes - 1) / SDTreeLeafGroup::kLanes);
}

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

// Asks for the lines of a leaf's entries.
void prefetchEntries(const SDTreeNode* node) {
  const char* entries = reinterpret_cast<const char*>(node->leaf.faces);
  const size_t bytes = static_cast<size_t>(node->leaf.count) * sizeof(StaticTriangle*);
  for (size_t at = 0; at < bytes; at += cacheLineSize) __builtin_prefetch(entries + at);
}

// Asks for the triangles of a leaf, which lie anywhere in their store.
void prefetchFaces(const SDTreeNode* node) {
  for (int i = 0; i < node->leaf.count; i++) __builtin_prefetch(node->leaf.faces[i]->p);
}

// Copies a leaf's faces into groups from first on and writes its flat node.
void copyLeaf(const SDTreeNode* node, SDTreeFlatNode& flat, SDTreeLeafGroup* groups, float* bounds, uint32_t first) {
  int count = node->leaf.count;
  flat.word = static_cast<uint32_t>(count) << 2 | SDTreeFlatNode::kLeaf;
  uint32_t next = first;
  for (int lane0 = 0; lane0 < count; lane0 += SDTreeLeafGroup::kLanes) {
    SDTreeLeafGroup& group = groups[next++];
    group = SDTreeLeafGroup{};
    for (int lane = 0; lane < SDTreeLeafGroup::kLanes && lane0 + lane < count; lane++) {
      StaticTriangle* face = node->leaf.faces[lane0 + lane];
      for (int k = 0; k < 3; k++)
        for (int axis = 0; axis < 3; axis++) group.corner[k][axis][lane] = face->p[k][axis];
      group.id[lane] = face->id;
      group.face[lane] = face;
    }
  }
  bool narrowing = writeGroupBounds(groups, first, static_cast<int>(groupsOf(count)), count, bounds);
  flat.group = narrowing ? first : first | SDTreeFlatNode::kWholeLeaf;
}

// Pairs of children in a cache line. The walk down a tree reads one node's pair after the other,
// each waiting on the last: a line holds a pair and the pairs below it that rays most often go on
// to, so that a descent of two or three levels waits on one line.
constexpr uint32_t kLineNodes = cacheLineSize / sizeof(SDTreeFlatNode);
constexpr int kLinePairs = kLineNodes / 2;

// How often rays cross a cell, relative to other cells: half its surface.
float crossings(const Box& cell) {
  Vector size = cell.pmax - cell.pmin;
  return size.x * size.y + size.y * size.z + size.z * size.x;
}

// The pairs of a line from used on are free.
struct FreePairs {
  uint32_t line;
  int used;
};

// An interior node whose children have no place yet: the node's own slot, its cell and depth.
struct OpenNode {
  const SDTreeNode* node;
  uint32_t slot;
  Box cell;
  int depth;
};

// Places the nodes of subtrees line by line, and their leaves' groups one leaf after another;
// the copies of the last leaves placed are made by finish. Without arrays it only counts the
// nodes and groups that it would place.
class FlatLayout {
public:
  // Lines from freeLine on and groups from freeGroup on are free.
  FlatLayout(SDTreeFlatNode* nodes, SDTreeLeafGroup* groups, float* bounds, uint32_t freeLine, uint32_t freeGroup,
             int cutDepth)
      : nextLine(freeLine), nextGroup(freeGroup), nodes_(nodes), groups_(groups), bounds_(bounds), cutDepth_(cutDepth) {}

  // Places open's children at the first free pair of the line that starts at node index line
  // (its first usedPairs are taken), then the children of the open nodes below it that rays cross
  // most, while the line has room; each subtree left over then takes lines of its own, one
  // subtree after another. Interior nodes at the cut depth are not expanded but noted in cut.
  // Answers the last line placed with pairs still free, where another subtree may go on.
  FreePairs placeLine(const OpenNode& open, uint32_t line, int usedPairs) {
    // Each pair placed takes one open node and adds at most two.
    OpenNode frontier[kLinePairs + 1];
    int waiting = 0;
    frontier[waiting++] = open;
    int used = usedPairs;
    for (; used < kLinePairs && waiting > 0; used++) {
      int best = 0;
      for (int i = 1; i < waiting; i++)
        if (crossings(frontier[i].cell) > crossings(frontier[best].cell)) best = i;
      const OpenNode parent = frontier[best];
      std::copy(frontier + best + 1, frontier + waiting, frontier + best);
      waiting--;
      const uint32_t pair = line + 2 * static_cast<uint32_t>(used);
      const int axis = parent.node->flags;
      if (nodes_) nodes_[parent.slot] = SDTreeFlatNode{pair << 2 | static_cast<uint32_t>(axis), {parent.node->split}};
      for (int side = 0; side < 2; side++) {
        const SDTreeNode* child = parent.node->children[side];
        OpenNode below{child, pair + side, parent.cell, parent.depth + 1};
        (side ? below.cell.pmin : below.cell.pmax)[axis] = parent.node->split;
        if (child && child->flags != SDTreeNode::kLeaf) {
          if (below.depth >= cutDepth_)
            cut.push_back(below);
          else
            frontier[waiting++] = below;
        } else {
          placeLeaf(child, pair + side);
        }
      }
    }
    if (nodes_) std::fill(nodes_ + line + 2 * used, nodes_ + line + kLineNodes, kEmpty);
    // A subtree that ends inside a line leaves the rest of it to the next one.
    FreePairs free{line, used};
    for (int i = 0; i < waiting; i++) {
      if (free.used == kLinePairs) {
        free = FreePairs{nextLine, 0};
        nextLine += kLineNodes;
      }
      free = placeLine(frontier[i], free.line, free.used);
    }
    return free;
  }

  // Places the root at slot 0 of the first line, after which its children follow.
  void placeRoot(const OpenNode& root) {
    if (root.node->flags != SDTreeNode::kLeaf) {
      placeLine(root, 0, 1);
      return;
    }
    placeLeaf(root.node, 0);
    if (nodes_) std::fill(nodes_ + 2, nodes_ + kLineNodes, kEmpty);
  }

  // Places a leaf, or an empty leaf for null, at slot. A leaf's copy waits behind those of the
  // next few leaves placed, or until finish, so that its entries and triangles, asked for when it
  // was placed, have arrived by then.
  void placeLeaf(const SDTreeNode* node, uint32_t slot) {
    const uint32_t first = nextGroup;
    if (node) nextGroup += groupsOf(node->leaf.count);
    if (!nodes_) return;
    if (!node) {
      nodes_[slot].word = SDTreeFlatNode::kLeaf;
      nodes_[slot].group = first;
      return;
    }
    prefetchEntries(node);
    if (waiting_ >= kFacesAhead) prefetchFaces(pending_[(placed_ - kFacesAhead) % kPending].node);
    if (waiting_ == kPending) copyPending();
    pending_[placed_ % kPending] = PendingLeaf{node, slot, first};
    placed_++;
    waiting_++;
  }

  // Copies the leaves still waiting.
  void finish() {
    // The triangles of the last few have not been asked for yet.
    for (unsigned i = placed_ - static_cast<unsigned>(std::min(waiting_, kFacesAhead)); i != placed_; i++)
      prefetchFaces(pending_[i % kPending].node);
    while (waiting_ > 0) copyPending();
  }

  uint32_t nextLine;   // node index of the next free line
  uint32_t nextGroup;  // the next free group
  std::vector<OpenNode> cut;

private:
  static constexpr SDTreeFlatNode kEmpty{SDTreeFlatNode::kLeaf, {0.0f}};
  // Leaves placed and not yet copied at most; the triangles of those placed this many leaves
  // before the last are asked for, their entries having arrived.
  static constexpr int kPending = 8;
  static constexpr int kFacesAhead = 4;

  struct PendingLeaf {
    const SDTreeNode* node;
    uint32_t slot;
    uint32_t first;
  };

  // Copies the leaf placed first of those waiting.
  void copyPending() {
    const PendingLeaf& leaf = pending_[(placed_ - waiting_) % kPending];
    copyLeaf(leaf.node, nodes_[leaf.slot], groups_, bounds_, leaf.first);
    waiting_--;
  }

  SDTreeFlatNode* nodes_;
  SDTreeLeafGroup* groups_;
  float* bounds_;
  int cutDepth_;
  PendingLeaf pending_[kPending];
  unsigned placed_ = 0;  // leaves placed with a copy
  int waiting_ = 0;      // of them not yet copied
};
// The copy of the tree's upper levels, made on the calling thread, and the subtrees below them,
// which the calling thread and the workers that join it first count and then copy, taking them
// one by one.
class FlattenJob {
public:
  // Lays out the levels above kTaskDepth, placing nothing, and notes the subtrees below them.
  explicit FlattenJob(const SDTreeNode* root, const Box& sceneBox) : root_{root, 0, sceneBox, 0} {
    FlatLayout top(nullptr, nullptr, nullptr, kLineNodes, 0, kTaskDepth);
    top.placeRoot(root_);
    topNodes_ = top.nextLine;
    topGroups_ = top.nextGroup;
    for (const OpenNode& below : top.cut) tasks_.push_back(Task{below, 0, 0});
  }

  // Places every subtree, on the calling thread and up to parts - 1 workers, which never wait for
  // a worker that has not started: counting when no arrays are set, else copying.
  void runParts(KUtils::ThreadManager* threads, int parts) {
    runPiecesHelped(threads, static_cast<int>(tasks_.size()), parts - 1, [this](int i) { placeTask(i); });
  }

  // The flat nodes (with the root and its pad) and groups of the whole tree, once counted; each
  // subtree's place follows the upper levels', in order. The copies then take the subtrees with
  // the most groups first, so that no large one is left to a single thread at the end.
  void totals(size_t& nodeCount, size_t& groupCount) {
    nodeCount = topNodes_;
    groupCount = topGroups_;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    sizes.reserve(tasks_.size());
    for (Task& task : tasks_) {
      const size_t nodes = task.nodes;
      const size_t groups = task.groups;
      sizes.emplace_back(task.groups, static_cast<uint32_t>(sizes.size()));
      task.nodes = static_cast<uint32_t>(nodeCount);
      task.groups = static_cast<uint32_t>(groupCount);
      nodeCount += nodes;
      groupCount += groups;
    }
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    order_.clear();
    for (const auto& size : sizes) order_.push_back(size.second);
  }

  // Copies the upper levels into the arrays, which the subtrees' copies then fill.
  void copyTop(SDTreeFlatNode* nodes, SDTreeLeafGroup* groups, float* bounds) {
    nodes_ = nodes;
    groups_ = groups;
    bounds_ = bounds;
    FlatLayout top(nodes, groups, bounds, kLineNodes, 0, kTaskDepth);
    top.placeRoot(root_);
    top.finish();
  }

private:
  // The i-th subtree to place: in order while counting, else in the copies' order.
  void placeTask(int i) {
    Task& task = tasks_[order_.empty() ? static_cast<size_t>(i) : order_[static_cast<size_t>(i)]];
    FlatLayout below(nodes_, groups_, bounds_, task.nodes + kLineNodes, task.groups, INT_MAX);
    below.placeLine(task.node, task.nodes, 0);
    below.finish();
    if (!nodes_) {
      task.nodes = below.nextLine;
      task.groups = below.nextGroup;
    }
  }

  // A subtree: its counts, then its first node and group.
  struct Task {
    OpenNode node;
    uint32_t nodes;
    uint32_t groups;
  };

  OpenNode root_;
  uint32_t topNodes_ = 0;
  uint32_t topGroups_ = 0;
  SDTreeFlatNode* nodes_ = nullptr;
  SDTreeLeafGroup* groups_ = nullptr;
  float* bounds_ = nullptr;
  std::vector<Task> tasks_;
  std::vector<uint32_t> order_;  // of the copies; empty while counting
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
  settleNodes();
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
  // The scene box is the records' bounds: makeFaceRecords grew it over them.
  buildNode(&root, sceneBox, store, store.count, start, progress, store, start, &sceneBox);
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
  runJobs(progress, &sceneBox);
}


void SDTree::flatten() {
  if (!root) return;
  FlattenJob job(root, sceneBox);
  KUtils::ThreadManager* threads = threadedBuild_ ? threadManager_ : nullptr;
  job.runParts(threads, slotCount_);
  size_t nodeCount, groupCount;
  job.totals(nodeCount, groupCount);
  // A flat word addresses at most 2^30 nodes, a leaf's first group is a 31-bit index.
  if (nodeCount > kMaxFlatNodes || groupCount >= SDTreeFlatNode::kWholeLeaf) throwSequenceBlockFailure();
  flatNodes_ = newFlatArray<SDTreeFlatNode>(nodeCount, cacheLineSize);
  leafGroups_ = newFlatArray<SDTreeLeafGroup>(groupCount, alignof(SDTreeLeafGroup));
  size_t boundCount = SDTreeGroupBounds::kFloatsPerGroup * groupCount;
  groupBounds_ = newFlatArray<float>(boundCount + SDTreeGroupBounds::kPad, alignof(float));
  std::fill_n(groupBounds_.get() + boundCount, SDTreeGroupBounds::kPad, 0.0f);
  // The root and a pad, so that every pair of children starts at an even index.
  flatNodes_[1] = SDTreeFlatNode{SDTreeFlatNode::kLeaf, {0.0f}};
  job.copyTop(flatNodes_.get(), leafGroups_.get(), groupBounds_.get());
  job.runParts(threads, slotCount_);
}
