// What the static and the moving on-demand tree share, over their kind of bounds (Box or
// MovingBox): nodes and entries in pools, the collector that inserts and removes primitives, one
// search between the manager's beginQuery and endQuery, the compile step, lazy expansion and the
// memory figure. Each tree adds its own traversal.
//
// Readers take no lock; every change happens under the manager's lock. A reader never meets a
// half-made change: an expansion publishes the children with their lists before it clears the
// leaf bit and the node's shortened list after it, and a compile step sets the complete bit after
// its insertions, so a reader takes a node's list between two equal readings of its flags. Entries a reader may be walking are
// never rewritten: an expansion copies the plain entries it moves (readers stop at the first
// generator entry, so those are moved in place), and whatever is unlinked is retired in its pool
// until every search that might have seen it has ended.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raycast/ndtree.h"
#include "raycast/ndtreepool.h"
#include "raycast/searchepochs.h"
#include "sobrane/box.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/movingbox.h"
#include "sobrane/raycastrecord.h"

namespace KUtils {
class RayServerInterface;
struct RaycastRecord;
}  // namespace KUtils

template <class Bounds>
struct NDTreeEntry {
  KUtils::GeometryGenerator* primitive;
  Bounds box;  // the primitive's bounds clipped to the node region
  std::atomic<NDTreeEntry*> next;
};

template <class Bounds>
struct NDTreeNode {
  static_assert(sizeof(Bounds) % sizeof(float) == 0, "bounds are floats only");
  static constexpr int kFloats = static_cast<int>(sizeof(Bounds) / sizeof(float));

  std::atomic<uint32_t> flags;
  float box[kFloats];  // the bounds' floats in their order; read by searches while insertion grows them
  float split;
  std::atomic<NDTreeNode*> child[2];           // below and above the split
  std::atomic<NDTreeEntry<Bounds>*> head;      // plain primitives first, generators at the tail
  NDTreeEntry<Bounds>* tail;
  std::atomic<int> count;
};

// The ray as the search's per-node steps read it, copied out of the record once per search.
struct NDTreeRay {
  explicit NDTreeRay(const KUtils::RaycastRecord& rc)
      : origin{rc.origin.x, rc.origin.y, rc.origin.z},
        inverse{rc.invDirection[0], rc.invDirection[1], rc.invDirection[2]},
        sign{rc.dirSign[0], rc.dirSign[1], rc.dirSign[2]} {}

  double origin[3];
  double inverse[3];
  int sign[3];
};

template <class Bounds>
class NDTreeCore : public NDTree, public KUtils::GeometryCollector {
public:
  using Node = NDTreeNode<Bounds>;
  using Entry = NDTreeEntry<Bounds>;

  NDTreeCore() = default;
  virtual ~NDTreeCore() = default;
  NDTreeCore(const NDTreeCore&) = delete;
  NDTreeCore& operator=(const NDTreeCore&) = delete;

  // Takes out the entries of primitives owned by generator and advances the stamp; nothing when
  // the tree is empty or the generator's bounds are empty. The caller holds the manager's lock.
  void removeOwned(int threadIndex, KUtils::GeometryGenerator* generator) override;
  // Registers the primitive with the manager and inserts it by its widened bounds, clipped to the
  // owner's; bounds that end up empty are not inserted. The caller holds the manager's lock.
  void add(int threadIndex, KUtils::GeometryGenerator* primitive, KUtils::GeometryGenerator* owner, int id) override;
  // Tells the manager, when the tree has a root.
  void releasePrimitive(int threadIndex, KUtils::GeometryGenerator* primitive) override;
  // Ids of the owning ray server; 0 without one.
  int newId() override;
  int reserveIds(int n) override;

  // Searches the subtree of node for hits closer than the record's hit distance; 1 when some
  // primitive reported one. Throws TreeModifiedException, holding no lock, when it gets the lock
  // after a removal that came in since the search started. Runs only inside search.
  virtual int intersect(Node* node, KUtils::RaycastRecord* rc, int threadIndex) = 0;
  // One search of the whole tree up to limit between the manager's beginQuery and endQuery,
  // restarted from the root after each TreeModifiedException. On a hit the owner of the hit
  // primitive becomes the record's held primitive, acquired before endQuery, and the one held
  // before is released. 0 without a root, the record then untouched.
  int search(KUtils::RaycastRecord* rc, int threadIndex, double limit);
  // Tries once to split a leaf in two; the caller holds the manager's lock.
  void expandNode(Node* node);
  // Writes the split code into the flag word and the split value into the node.
  void chooseSplit(Node* node);

  // Empties the tree for a new collection by threadCount render threads: root, statistics and
  // stamp; the pools keep their blocks. No search may run.
  void start(KUtils::DynamicGeometryManager* treeManager, int threadCount);
  // Frees every node and entry; no search may run.
  void reset();
  // Bytes of the pools as reported to the manager.
  uint64_t memoryFigure() const;

  // A node's bound or split value, which the lock holder may be writing meanwhile.
  static float loadFloat(const float& value) {
    return std::atomic_ref<float>(const_cast<float&>(value)).load(std::memory_order_relaxed);
  }

  // Null until something was added.
  Node* root() const { return root_.load(std::memory_order_acquire); }
  // The root's bounds, empty without a root.
  Bounds rootBounds() const;
  // Plain primitives added while the last compile answer was 0.
  int64_t primitiveCount() const { return primitiveCount_; }
  // Entries handed out and not freed, retired ones included.
  int liveEntries() const { return entries_.live(); }

  KUtils::RayServerInterface* server = nullptr;  // the owner of the ids; may be null

protected:
  // Compiles the generators of node that the ray reaches and expands it, under the lock.
  void compileStep(Node* node, KUtils::RaycastRecord* rc, int threadIndex);
  // The node's list with flags that belong to it, for a search without the lock; an empty list
  // needs no compile step, whatever the node's count reads meanwhile.
  static Entry* listOf(const Node* node, uint32_t& flags);
  // Tests the entries from head up to the first generator entry, touching each; test(primitive)
  // tests one.
  template <class Test>
  int intersectLeaf(Entry* head, int threadIndex, Test test);
  int intersectLeaf(Entry* head, KUtils::RaycastRecord* rc, int threadIndex) {
    return intersectLeaf(head, threadIndex,
                         [rc](KUtils::GeometryGenerator* primitive) { return primitive->intersect(rc); });
  }
  // Clips the record's segment against box on the axes whose clip bits flags sets.
  static void clipSegment(const KUtils::Box& box, uint32_t flags, KUtils::RaycastRecord* rc);
  // The segment from start to end of ray the same against the box whose sides side(i) gives,
  // minima for i = 0-2 and maxima for 3-5, asking only for the sides it needs.
  template <class Side>
  static void clipSegment(Side side, uint32_t flags, const NDTreeRay& ray, double& start, double& end);
  static Bounds nodeBounds(const Node* node);
  static float splitValue(const Node* node);

private:
  int attempt(KUtils::RaycastRecord* rc, int threadIndex, double limit);
  void hold(KUtils::RaycastRecord* rc, int threadIndex);
  void reportMemory();
  void reclaim();
  Node* newNode(int level);
  Entry* newEntry(KUtils::GeometryGenerator* primitive, const Bounds& box);
  void link(Node* node, Entry* entry, bool atHead);
  void keepApart(Node* parent, int side, const Bounds& grown);
  void insert(std::atomic<Node*>* place, KUtils::GeometryGenerator* primitive, const Bounds& box, Node* parent);
  void removeFrom(std::atomic<Node*>* place, KUtils::GeometryGenerator* generator, const Bounds& box);

  std::atomic<Node*> root_{nullptr};
  NDTreePool<Entry> entries_{40000};
  NDTreePool<Node> nodes_{20000};
  int64_t primitiveCount_ = 0;
  SearchEpochs epochs_;
  std::vector<uint64_t> waitingSnapshot_;  // the epochs when the pools' waiting elements were sealed
  bool sealed_ = false;
};

// The search's per-node steps, inline in both traversals.

template <class Bounds>
inline Bounds NDTreeCore<Bounds>::nodeBounds(const Node* node) {
  float floats[Node::kFloats];
  for (int i = 0; i < Node::kFloats; i++) floats[i] = loadFloat(node->box[i]);
  Bounds bounds;
  std::memcpy(static_cast<void*>(&bounds), floats, sizeof(floats));
  return bounds;
}

template <class Bounds>
inline float NDTreeCore<Bounds>::splitValue(const Node* node) {
  return loadFloat(node->split);
}

template <class Bounds>
template <class Side>
inline void NDTreeCore<Bounds>::clipSegment(Side side, uint32_t flags, const NDTreeRay& ray, double& start,
                                            double& end) {
  const auto clip = [&](int axis) {
    if (!(flags & ((1u << (16 + axis)) | (1u << (20 + axis))))) return;
    const int sign = ray.sign[axis];
    const double nearPlane = side(sign ? axis + 3 : axis);
    const double farPlane = side(sign ? axis : axis + 3);
    start = std::max(start, (nearPlane - ray.origin[axis]) * ray.inverse[axis]);
    end = std::min(end, (farPlane - ray.origin[axis]) * ray.inverse[axis]);
  };
  // Spelled out per axis: every node of a search passes here.
  clip(0);
  clip(1);
  clip(2);
}

template <class Bounds>
inline void NDTreeCore<Bounds>::clipSegment(const KUtils::Box& box, uint32_t flags, KUtils::RaycastRecord* rc) {
  clipSegment([&](int i) { return i < 3 ? box.pmin[i] : box.pmax[i - 3]; }, flags, NDTreeRay(*rc), rc->segmentStart,
              rc->segmentEnd);
}

// Flags read before the list show every insertion that the complete bit covers; flags read
// again after it show whether an expansion replaced the list meanwhile.
template <class Bounds>
inline typename NDTreeCore<Bounds>::Entry* NDTreeCore<Bounds>::listOf(const Node* node, uint32_t& flags) {
  flags = node->flags.load(std::memory_order_acquire);
  for (;;) {
    Entry* head = node->head.load(std::memory_order_acquire);
    const uint32_t again = node->flags.load(std::memory_order_acquire);
    if (again == flags) return head;
    flags = again;
  }
}

// Primitives of one owner usually follow each other in a list; their owner is touched once per run.
// The next entry's primitive is fetched while this one is tested.
template <class Bounds>
template <class Test>
inline int NDTreeCore<Bounds>::intersectLeaf(Entry* entry, int threadIndex, Test test) {
  int result = 0;
  const KUtils::GeometryGenerator* touched = nullptr;
  for (Entry* next; entry; entry = next) {
    KUtils::GeometryGenerator* primitive = entry->primitive;
    next = entry->next.load(std::memory_order_acquire);
    if (next) __builtin_prefetch(next->primitive);
    if (primitive->compileMark) break;
    result |= test(primitive);
    if (primitive->owner != touched || !touched) {
      manager->touch(threadIndex, primitive);
      touched = primitive->owner;
    }
  }
  return result;
}

extern template class NDTreeCore<KUtils::Box>;
extern template class NDTreeCore<KUtils::MovingBox>;
