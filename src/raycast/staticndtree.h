// The ray server's on-demand tree over static geometry generators. Generators are added whole;
// a leaf is split the first time a ray enters it, and a generator is compiled, through the
// manager, the first time a ray crosses its box. Readers take no lock; every change happens under
// the manager's lock, and children and their lists are published before the leaf bit is cleared.
#pragma once

#include <atomic>
#include <cstdint>

#include "raycast/ndtree.h"
#include "raycast/ndtreepool.h"
#include "sobrane/box.h"
#include "sobrane/geometrygenerator.h"

namespace KUtils {
class RayServerInterface;
struct RaycastRecord;
}  // namespace KUtils

struct StaticNDEntry {
  KUtils::GeometryGenerator* primitive;
  KUtils::Box box;  // the primitive's box clipped to the node region
  std::atomic<StaticNDEntry*> next;
};

struct StaticNDNode {
  std::atomic<uint32_t> flags;
  float box[6];  // min x, y, z, max x, y, z; read by searches while insertion grows it
  float split;
  std::atomic<StaticNDNode*> child[2];  // below and above the split plane
  std::atomic<StaticNDEntry*> head;     // plain primitives first, generators at the tail
  StaticNDEntry* tail;
  std::atomic<int> count;
};

class StaticNDTree : public NDTree, public KUtils::GeometryCollector {
public:
  StaticNDTree() = default;
  virtual ~StaticNDTree() = default;
  StaticNDTree(const StaticNDTree&) = delete;
  StaticNDTree& operator=(const StaticNDTree&) = delete;

  // Takes out the entries of primitives owned by generator and advances the stamp; nothing when
  // the tree is empty or the generator's box is empty.
  void removeOwned(int threadIndex, KUtils::GeometryGenerator* generator) override;
  // Registers the primitive with the manager and inserts it by its widened box, clipped to the
  // owner's; a box that ends up empty is not inserted.
  void add(int threadIndex, KUtils::GeometryGenerator* primitive, KUtils::GeometryGenerator* owner, int id) override;
  // Tells the manager, when the tree has a root.
  void releasePrimitive(int threadIndex, KUtils::GeometryGenerator* primitive) override;
  // Ids of the owning ray server; 0 without one.
  int newId() override;
  int reserveIds(int n) override;

  // Searches the subtree of node for hits closer than the record's hit distance; 1 when some
  // primitive reported one. Throws TreeModifiedException, holding no lock, when a removal came in
  // while it waited for the lock.
  int intersect(StaticNDNode* node, KUtils::RaycastRecord* rc, int threadIndex);
  // One search of the whole tree up to limit between the manager's beginQuery and endQuery,
  // restarted from the root after each TreeModifiedException; 0 without a root.
  int search(KUtils::RaycastRecord* rc, int threadIndex, double limit);
  // Tries once to split a leaf in two; the caller holds the manager's lock.
  void expandNode(StaticNDNode* node);
  // Writes the axis of the largest extent and the middle of the node box into the node.
  void chooseSplit(StaticNDNode* node);

  // Bytes of the pools as reported to the manager.
  uint64_t memoryFigure() const;
  // Frees every node and entry; no search may run.
  void reset();

  // Null until something was added.
  StaticNDNode* root() const { return root_.load(std::memory_order_acquire); }
  KUtils::RayServerInterface* server = nullptr;  // the owner of the ids; may be null
  // Plain primitives added while the last compile answer was 0.
  int64_t primitiveCount() const { return primitiveCount_; }

private:
  void compileStep(StaticNDNode* node, KUtils::RaycastRecord* rc, int threadIndex);
  void reportMemory();
  StaticNDNode* newNode(int level);
  void link(StaticNDNode* node, StaticNDEntry* entry, bool atHead);
  StaticNDEntry* newEntry(KUtils::GeometryGenerator* primitive, const KUtils::Box& box);
  void insert(std::atomic<StaticNDNode*>* place, KUtils::GeometryGenerator* primitive, const KUtils::Box& box,
              StaticNDNode* parent);
  void removeFrom(std::atomic<StaticNDNode*>* place, KUtils::GeometryGenerator* generator, const KUtils::Box& box);

  std::atomic<StaticNDNode*> root_{nullptr};
  NDTreePool<StaticNDEntry> entries_{40000};
  NDTreePool<StaticNDNode> nodes_{20000};
  int64_t primitiveCount_ = 0;
};
