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
// backs them with few page faults and the traversal misses the TLB less, taking the pages of the
// spent build records first. Fails as the block stores do.
template <class T>
SDTreeFlatArray<T> newFlatArray(size_t count, size_t alignment, SpentHugePageStorage& spent) {
  size_t capacity = 0;
  try {
    return SDTreeFlatArray<T>(static_cast<T*>(spent.allocate(count * sizeof(T), alignment, capacity)));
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

// Asks for the lines of a leaf's entries.
void prefetchEntries(const SDTreeNode* node) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(node->leaf.faces);
  const uintptr_t end = start + static_cast<size_t>(node->leaf.count) * sizeof(StaticTriangle*);
  for (uintptr_t line = start & ~uintptr_t(cacheLineSize - 1); line < end; line += cacheLineSize)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

// Asks for the triangles of a leaf, which lie anywhere in their store: the copy reads each one's
// id and corners, which often straddle two lines.
void prefetchFaces(const SDTreeNode* node) {
  for (int i = 0; i < node->leaf.count; i++) {
    const StaticTriangle* face = node->leaf.faces[i];
    __builtin_prefetch(&face->id);
    __builtin_prefetch(&face->p[2].z);
  }
}

// std::min and std::max lane by lane: the first argument on ties and where a lane is NaN.
Float4 lanesMin(const Float4& a, const Float4& b) { return b < a ? b : a; }
Float4 lanesMax(const Float4& a, const Float4& b) { return a < b ? b : a; }

// A corner as x, y, z and a zero lane.
Float4 cornerLanes(const Vector& corner) { return Float4{corner.x, corner.y, corner.z, 0.0f}; }

// Copies a leaf's faces into groups from first on, writes their bounds and the leaf's flat node.
// Each group is put together in registers and written whole, its box taken from the same corners.
void copyLeaf(const SDTreeNode* node, SDTreeFlatNode& flat, SDTreeLeafGroup* groups, float* bounds, uint32_t first) {
  const int count = node->leaf.count;
  const int groupCount = static_cast<int>(groupsOf(count));
  flat.word = static_cast<uint32_t>(count) << 2 | SDTreeFlatNode::kLeaf;
  float* out = bounds + SDTreeGroupBounds::kFloatsPerGroup * static_cast<size_t>(first);
  Float4 leafLow = {INFINITY, INFINITY, INFINITY, INFINITY};
  Float4 leafHigh = -leafLow;
  float groupSizes = 0.0f;
  for (int g = 0; g < groupCount; g++) {
    StaticTriangle* const* faces = node->leaf.faces + g * SDTreeLeafGroup::kLanes;
    const int lanes = std::min(count - g * SDTreeLeafGroup::kLanes, SDTreeLeafGroup::kLanes);
    SDTreeLeafGroup& group = groups[first + g];
    // The corners by lane, zero in the lanes after the last face.
    Float4 corners[SDTreeLeafGroup::kLanes][3];
    Int4 ids = {};
    for (int lane = 0; lane < SDTreeLeafGroup::kLanes; lane++) {
      if (lane < lanes) {
        for (int k = 0; k < 3; k++) corners[lane][k] = cornerLanes(faces[lane]->p[k]);
        ids[lane] = faces[lane]->id;
      } else {
        for (int k = 0; k < 3; k++) corners[lane][k] = Float4{};
      }
    }
    for (int lane = 0; lane < SDTreeLeafGroup::kLanes; lane++) group.face[lane] = lane < lanes ? faces[lane] : nullptr;
    group.id = ids;
    for (int k = 0; k < 3; k++) {
      const Float4 low01 = __builtin_shufflevector(corners[0][k], corners[1][k], 0, 4, 1, 5);
      const Float4 low23 = __builtin_shufflevector(corners[2][k], corners[3][k], 0, 4, 1, 5);
      const Float4 high01 = __builtin_shufflevector(corners[0][k], corners[1][k], 2, 6, 3, 7);
      const Float4 high23 = __builtin_shufflevector(corners[2][k], corners[3][k], 2, 6, 3, 7);
      group.corner[k][0] = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
      group.corner[k][1] = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
      group.corner[k][2] = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
    }
    // The box on all three axes at once, each axis's lane in the order of a walk over the faces.
    Float4 low = corners[0][0];
    Float4 high = low;
    for (int lane = 0; lane < lanes; lane++) {
      for (int k = 0; k < 3; k++) {
        low = lanesMin(low, corners[lane][k]);
        high = lanesMax(high, corners[lane][k]);
      }
    }
    const Float4 centre = low + (high - low) * 0.5f;
    // Outward past the rounding of the centre and of the half size.
    const Float4 half = lanesMax(high - centre, centre - low) * (1.0f + 0x1p-20f) + 1e-37f;
    const Float4 size = high - low;
    for (int axis = 0; axis < 3; axis++) {
      out[axis * groupCount + g] = centre[axis];
      out[(3 + axis) * groupCount + g] = half[axis];
      groupSizes += size[axis];
    }
    leafLow = lanesMin(leafLow, low);
    leafHigh = lanesMax(leafHigh, high);
  }
  const Float4 leafSizes = leafHigh - leafLow;
  const float leafSize = leafSizes[0] + leafSizes[1] + leafSizes[2];
  // One group, or groups about as large as all the faces, would hardly narrow the leaf down.
  const bool narrowing =
      groupCount > 1 && groupSizes < kNarrowingBounds * leafSize * static_cast<float>(groupCount);
  flat.group = narrowing ? first : first | SDTreeFlatNode::kWholeLeaf;
}

// Pairs of children in a block of nodes. The walk down a tree reads one node's pair after the
// other, each waiting on the last: a block holds a pair and the pairs below it that rays most often
// go on to, so that a descent of three or four levels waits on one block, whose two cache lines the
// walk asks for together.
constexpr uint32_t kBlockNodes = SDTreeFlatNode::kBlockNodes;
constexpr int kBlockPairs = kBlockNodes / 2;

// How often rays cross a cell, relative to other cells: half its surface.
float crossings(const Box& cell) {
  Vector size = cell.pmax - cell.pmin;
  return size.x * size.y + size.y * size.z + size.z * size.x;
}

// The pairs of a block from used on are free.
struct FreePairs {
  uint32_t block;
  int used;
};

// An interior node whose children have no place yet: the node's own slot, its cell and depth.
struct OpenNode {
  const SDTreeNode* node;
  uint32_t slot;
  Box cell;
  int depth;
};

// Places the nodes of subtrees block by block, and their leaves' groups one leaf after another;
// the copies of the last leaves placed are made by finish. Without arrays it only counts the
// nodes and groups that it would place.
class FlatLayout {
public:
  // Blocks from freeBlock on and groups from freeGroup on are free.
  FlatLayout(SDTreeFlatNode* nodes, SDTreeLeafGroup* groups, float* bounds, uint32_t freeBlock, uint32_t freeGroup,
             int cutDepth)
      : nextBlock(freeBlock), nextGroup(freeGroup), nodes_(nodes), groups_(groups), bounds_(bounds), cutDepth_(cutDepth) {}

  // placeBlock from the block that starts at node index block, its first usedPairs taken, and the
  // pairs that stay free at the end as empty leaves.
  void placeBlocks(const OpenNode& open, uint32_t block, int usedPairs) {
    const FreePairs free = placeBlock(open, block, usedPairs);
    if (nodes_) std::fill(nodes_ + free.block + 2 * free.used, nodes_ + free.block + kBlockNodes, kEmpty);
  }

  // Places the root at slot 0 of the first block, after which its children follow.
  void placeRoot(const OpenNode& root) {
    if (root.node->flags != SDTreeNode::kLeaf) {
      placeBlocks(root, 0, 1);
      return;
    }
    placeLeaf(root.node, 0);
    if (nodes_) std::fill(nodes_ + 2, nodes_ + kBlockNodes, kEmpty);
  }

  // Places open's children at the first free pair of the block that starts at node index block
  // (its first usedPairs are taken), then the children of the open nodes below it that rays cross
  // most, while the block has room; each subtree left over then takes blocks of its own, one
  // subtree after another. Interior nodes at the cut depth are not expanded but noted in cut.
  // Answers the last block placed with pairs still free, where another subtree may go on: every
  // block before it is full, and no pair is written before it is placed, so that a cut node's slot
  // is written by its subtree's copy alone.
  FreePairs placeBlock(const OpenNode& open, uint32_t block, int usedPairs) {
    // Each pair placed takes one open node and adds at most two.
    OpenNode frontier[kBlockPairs + 1];
    int waiting = 0;
    frontier[waiting++] = open;
    int used = usedPairs;
    for (; used < kBlockPairs && waiting > 0; used++) {
      int best = 0;
      for (int i = 1; i < waiting; i++)
        if (crossings(frontier[i].cell) > crossings(frontier[best].cell)) best = i;
      const OpenNode parent = frontier[best];
      std::copy(frontier + best + 1, frontier + waiting, frontier + best);
      waiting--;
      const uint32_t pair = block + 2 * static_cast<uint32_t>(used);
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
          // Its children's kinds are read when it is placed.
          __builtin_prefetch(child->children[0]);
          __builtin_prefetch(child->children[1]);
        } else {
          placeLeaf(child, pair + side);
        }
      }
    }
    // A subtree that ends inside a block leaves the rest of it to the next one.
    FreePairs free{block, used};
    for (int i = 0; i < waiting; i++) {
      if (free.used == kBlockPairs) {
        free = FreePairs{nextBlock, 0};
        nextBlock += kBlockNodes;
      }
      free = placeBlock(frontier[i], free.block, free.used);
    }
    return free;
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

  uint32_t nextBlock;  // node index of the next free block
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
// The copy of the tree's upper levels and of the subtrees below them, which the calling thread
// and the workers that join it first count and then copy, taking them one by one; the upper
// levels are copied beside the subtrees.
class FlattenJob {
public:
  // Lays out the levels above kTaskDepth, placing nothing, and notes the subtrees below them.
  explicit FlattenJob(const SDTreeNode* root, const Box& sceneBox) : root_{root, 0, sceneBox, 0} {
    FlatLayout top(nullptr, nullptr, nullptr, kBlockNodes, 0, kTaskDepth);
    top.placeRoot(root_);
    topNodes_ = top.nextBlock;
    topGroups_ = top.nextGroup;
    for (const OpenNode& below : top.cut) tasks_.push_back(Task{below, 0, 0});
  }

  // Places every subtree, on the calling thread and up to parts - 1 workers, which never wait for
  // a worker that has not started: counting when no arrays are set, else copying. first() runs
  // before them as one more piece, most often on the calling thread while the workers start.
  template <class First>
  void runParts(KUtils::ThreadManager* threads, int parts, const First& first) {
    runPiecesHelped(threads, static_cast<int>(tasks_.size()) + 1, parts - 1, [&](int i) {
      if (i == 0)
        first();
      else
        placeTask(i - 1);
    });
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

  // The arrays that the copies fill, once counted.
  void setArrays(SDTreeFlatNode* nodes, SDTreeLeafGroup* groups, float* bounds) {
    nodes_ = nodes;
    groups_ = groups;
    bounds_ = bounds;
  }

  // Copies the upper levels into the arrays. Their blocks hold the slots of the subtrees' roots,
  // which only the subtrees' copies write.
  void copyTop() {
    FlatLayout top(nodes_, groups_, bounds_, kBlockNodes, 0, kTaskDepth);
    top.placeRoot(root_);
    top.finish();
  }

private:
  // The i-th subtree to place: in order while counting, else in the copies' order.
  void placeTask(int i) {
    Task& task = tasks_[order_.empty() ? static_cast<size_t>(i) : order_[static_cast<size_t>(i)]];
    FlatLayout below(nodes_, groups_, bounds_, task.nodes + kBlockNodes, task.groups, INT_MAX);
    below.placeBlocks(task.node, task.nodes, 0);
    below.finish();
    if (!nodes_) {
      task.nodes = below.nextBlock;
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
  // Over as many faces as a threaded build takes, each of the build's stores fills megabytes.
  const bool large = faces.count >= settings_.threadedMinFaces;
  if (large) {
    nodes.expectLarge();
    leaves.expectLarge();
  }
  try {
    if (threadedBuild_)
      buildThreaded(progress);
    else
      buildSingleThreaded(progress, jobsTree ? 1 : 0, large);
  } catch (...) {
    discardBuild();
    throw;
  }
  if (progress) {
    progress->stopTimer();
    progress->logMessage(0, kBuildTraceLevel, "Preparing faces for intersection tests.\n");
  }
  try {
    flatten();
  } catch (...) {
    flatNodes_.reset();
    leafGroups_.reset();
    groupBounds_.reset();
    discardBuild();
    throw;
  }
  settleStores();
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

void SDTree::buildSingleThreaded(ProgressCallback* progress, int start, bool large) {
  Sequence<FaceBuildRecord> store(settings_.blockSize);
  if (large) store.expectLarge();
  makeFaceRecords(store, progress);
  if (progress) progress->startTimer();
  // The scene box is the records' bounds: makeFaceRecords grew it over them.
  buildNode(&root, sceneBox, store, store.count, start, progress, store, start, &sceneBox);
}

void SDTree::buildThreaded(ProgressCallback* progress) {
  Slot& first = prepareSlots(progress);
  for (int i = 0; i < slotCount_; i++) slots_[i].records.expectLarge();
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
  // The records are spent, while the subtrees are counted, and the flat copy takes their pages:
  // pages given back to the kernel would come back cleared, which on a million faces took two
  // fifths of the copy's time.
  SpentHugePageStorage spent;
  auto freeRecords = [this, &spent] {
    for (int i = 0; i < slotCount_; i++) slots_[i].records.freeMem(spent);
  };
  if (!root) {
    freeRecords();
    return;
  }
  FlattenJob job(root, sceneBox);
  KUtils::ThreadManager* threads = threadedBuild_ ? threadManager_ : nullptr;
  job.runParts(threads, slotCount_, freeRecords);
  size_t nodeCount, groupCount;
  job.totals(nodeCount, groupCount);
  // A flat word addresses at most 2^30 nodes, a leaf's first group is a 31-bit index.
  if (nodeCount > kMaxFlatNodes || groupCount >= SDTreeFlatNode::kWholeLeaf) throwSequenceBlockFailure();
  // The groups first: the largest array takes the most of the records' pages.
  leafGroups_ = newFlatArray<SDTreeLeafGroup>(groupCount, alignof(SDTreeLeafGroup), spent);
  flatNodes_ = newFlatArray<SDTreeFlatNode>(nodeCount, kBlockNodes * sizeof(SDTreeFlatNode), spent);
  const size_t boundCount = SDTreeGroupBounds::kFloatsPerGroup * groupCount;
  groupBounds_ = newFlatArray<float>(boundCount + SDTreeGroupBounds::kPad, alignof(float), spent);
  job.setArrays(flatNodes_.get(), leafGroups_.get(), groupBounds_.get());
  // The upper levels and the pads go beside the subtrees' copies, so that the first page of the
  // nodes and the last of the bounds fault in while the workers start.
  job.runParts(threads, slotCount_, [&] {
    std::fill_n(groupBounds_.get() + boundCount, SDTreeGroupBounds::kPad, 0.0f);
    // The root and a pad, so that every pair of children starts at an even index.
    flatNodes_[1] = SDTreeFlatNode{SDTreeFlatNode::kLeaf, {0.0f}};
    job.copyTop();
  });
}
