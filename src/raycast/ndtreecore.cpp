/*
 * Keeps primitives in a binary tree of bounds that is split only when searches ask for it. An
 * insertion walks down from the root, growing each node's box on the way, and a primitive that
 * crosses a split ends up with entries on both sides. A search runs without the lock until
 * compileStep takes it to compile the generators its ray reaches and to divide the node. Removal
 * unlinks entries, advances the stamp so that searches waiting for the lock start over, and
 * retires the memory. What is retired returns to the pools through reclaim once the searches that
 * could have seen it have ended.
 */
#include "raycast/ndtreecore.h"

#include "raycast/ndtreebounds.h"
#include "sobrane/raycaster.h"
#include "sobrane/raycastrecord.h"

#include <algorithm>
#include <bit>
#include <cstring>

using KUtils::Box;
using KUtils::GeometryGenerator;
using KUtils::RaycastRecord;

namespace {

constexpr std::memory_order kAcquire = std::memory_order_acquire;
constexpr std::memory_order kRelease = std::memory_order_release;
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// Node bounds and split values are read by lock-free searches while the lock holder writes them.
float load(const float& value) { return NDTreeCore<Box>::loadFloat(value); }
void store(float& value, float v) { std::atomic_ref<float>(value).store(v, kRelaxed); }

// Writes the bounds float by float, each one atomically. A search reading meanwhile may get some
// old and some new floats, but never a torn one.
template <class Bounds>
void storeBounds(NDTreeNode<Bounds>* node, const Bounds& bounds) {
  float floats[NDTreeNode<Bounds>::kFloats];
  std::memcpy(floats, &bounds, sizeof(floats));
  for (int i = 0; i < NDTreeNode<Bounds>::kFloats; i++) store(node->box[i], floats[i]);
}

// Clips the record's segment against the box on every axis without storing it.
bool reaches(const Box& box, const RaycastRecord* rc) {
  // Local copies, because the same ray is tried against several generators and its stored segment
  // must stay as the traversal left it.
  double start = rc->segmentStart, end = rc->segmentEnd;
  for (int axis = 0; axis < 3; axis++) {
    // A nonzero sign means the ray meets the maximum side first, so the two planes change places.
    const int sign = rc->dirSign[axis];
    const double nearPlane = sign ? box.pmax[axis] : box.pmin[axis];
    const double farPlane = sign ? box.pmin[axis] : box.pmax[axis];
    start = std::max(start, (nearPlane - rc->origin[axis]) * rc->invDirection[axis]);
    end = std::min(end, (farPlane - rc->origin[axis]) * rc->invDirection[axis]);
  }
  // The end is stretched by about one part in a million, so rounding does not lose a box that is
  // only grazed or has no thickness: with end 100, a start up to about 100.000095 still counts as
  // reached.
  return start <= end * 1.0000009536743164;
}

int levelOf(uint32_t flags) { return static_cast<int>((flags & NDTree::kLevelMask) >> NDTree::kLevelShift); }

// A list under construction by an expansion, published only when complete.
template <class Bounds>
struct SideList {
  NDTreeEntry<Bounds>* head = nullptr;
  NDTreeEntry<Bounds>* tail = nullptr;
  int count = 0;
  Bounds region;

  // Overwrites the entry's next pointer, so a caller walking the old list must have read it
  // beforehand. The first entry becomes head and tail alike, whichever end is asked for.
  void link(NDTreeEntry<Bounds>* entry, bool atHead) {
    if (atHead) {
      entry->next.store(head, kRelease);
      head = entry;
      if (!tail) tail = entry;
    } else {
      entry->next.store(nullptr, kRelease);
      if (tail) tail->next.store(entry, kRelease); else head = entry;
      tail = entry;
    }
    count++;
  }
};

}  // namespace

template <class Bounds>
Bounds NDTreeCore<Bounds>::rootBounds() const {
  const Node* node = root();
  return node ? nodeBounds(node) : Bounds();
}

// An empty tree has no entries to speak of, so the manager is left alone.
template <class Bounds>
void NDTreeCore<Bounds>::releasePrimitive(int threadIndex, GeometryGenerator* primitive) {
  if (root()) manager->releasePrimitive(threadIndex, primitive);
}

template <class Bounds>
int NDTreeCore<Bounds>::newId() {
  return server ? server->newId() : 0;
}

template <class Bounds>
int NDTreeCore<Bounds>::reserveIds(int n) {
  return server ? server->reserveIds(n) : 0;
}

// The node starts as an empty leaf with every clip bit set. Insertion narrows the bits only for
// nodes with a parent, so a root keeps them all and is clipped on all axes.
template <class Bounds>
typename NDTreeCore<Bounds>::Node* NDTreeCore<Bounds>::newNode(int level) {
  Node* node = nodes_.take();
  node->flags.store(kLeaf | kClipMask | (static_cast<uint32_t>(level) << kLevelShift), kRelaxed);
  storeBounds(node, Bounds());
  return node;
}

template <class Bounds>
typename NDTreeCore<Bounds>::Entry* NDTreeCore<Bounds>::newEntry(GeometryGenerator* primitive, const Bounds& box) {
  Entry* entry = entries_.take();
  entry->primitive = primitive;
  entry->box = box;
  return entry;
}

// The entry's own next pointer is set before the release store that makes the entry reachable, so
// a search that finds it through an acquire load sees it filled in. Swapping the two stores would
// expose an entry with a stale link. Needs the manager's lock, as tail is a plain field.
template <class Bounds>
void NDTreeCore<Bounds>::link(Node* node, Entry* entry, bool atHead) {
  if (atHead) {
    entry->next.store(node->head.load(kRelaxed), kRelaxed);
    if (!node->tail) node->tail = entry;
    node->head.store(entry, kRelease);
  } else {
    entry->next.store(nullptr, kRelaxed);
    if (node->tail) node->tail->next.store(entry, kRelease); else node->head.store(entry, kRelease);
    node->tail = entry;
  }
  node->count.fetch_add(1, kRelease);
}

template <class Bounds>
void NDTreeCore<Bounds>::add(int, GeometryGenerator* primitive, GeometryGenerator* owner, int id) {
  using Traits = NDTreeBounds<Bounds>;
  primitive->owner = owner;
  primitive->id = id;
  manager->registerPrimitive(0, primitive, this);
  // Counted before the bounds are tested, so a primitive whose box turns out empty is still
  // included.
  if (primitive->compileMark == 0 && compileFlag_) primitiveCount_++;
  Bounds box;
  primitive->getBBox(box);
  Traits::widenByMagnitude(box);
  if (owner) {
    Bounds ownerBox;
    owner->getBBox(ownerBox);
    // removeOwned widens the generator's box in the same way before it descends. The two must stay
    // alike: an entry placed outside the box used for removal would not be reached and would
    // outlive its owner.
    Traits::widenFixed(ownerBox);
    Traits::clip(box, ownerBox);
  }
  if (Traits::isEmpty(box)) return;
  insert(&root_, primitive, box, nullptr);
}

// Descends in a loop while the box lies on one side of each split and recurses only where it has
// to be cut. Every node passed is grown first, so a parent always encloses the part that goes into
// its child.
template <class Bounds>
void NDTreeCore<Bounds>::insert(std::atomic<Node*>* place, GeometryGenerator* primitive, const Bounds& box,
                                Node* parent) {
  using Traits = NDTreeBounds<Bounds>;
  const bool generator = primitive->compileMark != 0;
  for (;;) {
    Node* node = place->load(kRelaxed);
    // A fresh node is filled privately and stored into its place only after its entry is linked,
    // so no search meets a node without contents.
    const bool fresh = !node;
    if (fresh) {
      const int level = parent ? levelOf(parent->flags.load(kRelaxed)) + 1 : 0;
      node = newNode(level);
      deepestLevel_ = std::max(deepestLevel_, level);
    }
    const Bounds before = nodeBounds(node);
    Bounds grown = before;
    Traits::grow(grown, box);
    // Nodes that already enclose the box are not written, which spares the searches reading them.
    if (std::memcmp(&grown, &before, sizeof(Bounds)) != 0) {
      // The no-overlap bit goes before the larger box is stored. In the other order a search could
      // see overlapping children while still trusting the bit.
      if (parent) keepApart(parent, place == &parent->child[1] ? 1 : 0, grown);
      storeBounds(node, grown);
      if (parent) {
        const uint32_t flags = node->flags.load(kRelaxed);
        // The parent was grown one step earlier, so its bounds are already the final ones to
        // compare with.
        node->flags.store((flags & ~kClipMask) | Traits::clipBits(grown, nodeBounds(parent)), kRelease);
      }
    }
    const uint32_t flags = node->flags.load(kRelaxed);
    if (flags & kLeaf) {
      // Plain primitives go to the head and generators to the tail. intersectLeaf stops at the
      // first generator, so a plain entry behind one would never be tested.
      link(node, newEntry(primitive, box), !generator);
      // Clearing the expanded bit lets the longer leaf be tried for a split again. A new generator
      // also clears the complete bit, since it still has to be compiled.
      node->flags.fetch_and(generator ? ~(kExpanded | kComplete) : ~kExpanded, kRelease);
      if (fresh) place->store(node, kRelease);
      return;
    }
    // A generator that covers the whole node would land in both children at every level below, so
    // it is kept here once.
    if (generator && Traits::contains(box, grown)) {
      link(node, newEntry(primitive, box), false);
      node->flags.fetch_and(~kComplete, kRelease);
      return;
    }
    const int code = static_cast<int>(flags & kAxisMask);
    const float split = load(node->split);
    if (Traits::isBelow(box, code, split)) {
      place = &node->child[0];
    } else if (Traits::lo(box, code) < split || Traits::hi(box, code) < split) {
      Bounds below, above;
      primitive->splitBox(code, split, below, above);
      // The primitive splits its own full box, while this entry may stand for just a piece of it,
      // so both parts are cut back to that piece.
      Traits::clip(below, box);
      Traits::clip(above, box);
      // A part without extent along the split axis is dropped instead of creating a child for it.
      if (!Traits::isEmptyOnAxis(below, code)) insert(&node->child[0], primitive, below, node);
      if (!Traits::isEmptyOnAxis(above, code)) insert(&node->child[1], primitive, above, node);
      return;
    } else {
      place = &node->child[1];
    }
    parent = node;
  }
}

// The no-overlap bit holds only while the children stay apart: a child grown by an insertion may
// reach the other one, and a near hit would then hide a nearer one in the far child.
template <class Bounds>
void NDTreeCore<Bounds>::keepApart(Node* parent, int side, const Bounds& grown) {
  const uint32_t flags = parent->flags.load(kRelaxed);
  if (!(flags & kNoOverlap)) return;
  // The grown box is passed in because the child's stored one is still the old one at this point.
  // A missing sibling counts as empty bounds.
  Bounds children[2];
  children[side] = grown;
  if (const Node* other = parent->child[1 - side].load(kRelaxed)) children[1 - side] = nodeBounds(other);
  if (!NDTreeBounds<Bounds>::apart(children[0], children[1], static_cast<int>(flags & kAxisMask)))
    parent->flags.fetch_and(~kNoOverlap, kRelease);
}

template <class Bounds>
void NDTreeCore<Bounds>::removeOwned(int, GeometryGenerator* generator) {
  using Traits = NDTreeBounds<Bounds>;
  if (!root()) return;
  Bounds box;
  generator->getBBox(box);
  if (Traits::isEmpty(box)) return;
  Traits::widenFixed(box);
  removeFrom(&root_, generator, box);
  // Advanced after the unlinking, so a search that reads the new stamp also sees the shortened
  // lists. One that started with the old stamp is sent back to the root when it next gets the lock
  // in compileStep.
  stamp_.fetch_add(1, kRelease);
  reclaim();
}

// Unlinks the generator's primitives from this node, then follows the sides its box reaches. The
// generator's own entry stays, but the node is marked incomplete so that a later ray compiles it
// again.
template <class Bounds>
void NDTreeCore<Bounds>::removeFrom(std::atomic<Node*>* place, GeometryGenerator* generator, const Bounds& box) {
  using Traits = NDTreeBounds<Bounds>;
  Node* node = place->load(kRelaxed);
  if (!node) return;
  bool found = false;
  Entry* previous = nullptr;
  for (Entry* entry = node->head.load(kRelaxed); entry;) {
    Entry* next = entry->next.load(kRelaxed);
    if (entry->primitive == generator) found = true;
    if (entry->primitive->owner == generator) {
      // The unlinked entry keeps its next pointer, so a search standing on it still finds the rest
      // of the list.
      if (previous) previous->next.store(next, kRelease); else node->head.store(next, kRelease);
      if (node->tail == entry) node->tail = previous;
      node->count.fetch_sub(1, kRelease);
      entries_.retire(entry);
    } else {
      previous = entry;
    }
    entry = next;
  }
  if (found) node->flags.fetch_and(~kComplete, kRelease);
  const uint32_t flags = node->flags.load(kRelaxed);
  if (flags & kLeaf) {
    if (node->count.load(kRelaxed) == 0) {
      store(node->split, std::bit_cast<float>(0xffffffffu));
      place->store(nullptr, kRelease);
      // Retired only after its place was cleared: searches that start later cannot reach the node,
      // and earlier ones may go on reading it.
      nodes_.retire(node);
    }
    return;
  }
  const int code = static_cast<int>(flags & kAxisMask);
  const float split = load(node->split);
  if (Traits::isBelow(box, code, split)) {
    removeFrom(&node->child[0], generator, box);
  } else if (Traits::lo(box, code) >= split) {
    removeFrom(&node->child[1], generator, box);
  } else {
    removeFrom(&node->child[0], generator, box);
    removeFrom(&node->child[1], generator, box);
    // With both children gone the node serves as a leaf again and keeps whatever entries are left
    // in its own list.
    if (!node->child[0].load(kRelaxed) && !node->child[1].load(kRelaxed)) node->flags.fetch_or(kLeaf, kRelease);
  }
}

template <class Bounds>
int NDTreeCore<Bounds>::search(RaycastRecord* rc, int threadIndex, double limit) {
  if (!root()) return 0;
  // The tree's epoch inside the manager's query, so that a collapse in endQuery finds this thread
  // out of the tree.
  manager->beginQuery(threadIndex);
  epochs_.enter(threadIndex);
  int result;
  try {
    result = attempt(rc, threadIndex, limit);
  } catch (...) {
    // Leaves in the same order as the normal exit, so an exception does not leave this thread
    // inside the epoch and hold back reclaim.
    epochs_.leave(threadIndex);
    manager->endQuery(threadIndex);
    throw;
  }
  epochs_.leave(threadIndex);
  manager->endQuery(threadIndex);
  return result;
}

template <class Bounds>
int NDTreeCore<Bounds>::attempt(RaycastRecord* rc, int threadIndex, double limit) {
  for (;;) {
    // Loaded inside the epoch: a root unlinked before is not reused while this search runs.
    epochs_.startStamp(threadIndex) = stamp_.load(kAcquire);
    Node* start = root();
    if (!start) return 0;
    // Set again on each try, because an abandoned one may have shortened the segment or recorded a
    // hit on a primitive that has since been removed.
    rc->segmentStart = rc->tMin;
    rc->hit.distance = limit;
    rc->segmentEnd = limit;
    try {
      if (!intersect(start, rc, threadIndex)) return 0;
      break;
    } catch (const TreeModifiedException&) {
      // Nothing read so far is used again: a search that keeps restarting under removals must not
      // keep what was retired meanwhile from being reused.
      epochs_.leave(threadIndex);
      epochs_.enter(threadIndex);
    }
  }
  // Still inside the epoch and the query, so the hit primitive can be read to find its owner.
  hold(rc, threadIndex);
  return 1;
}

template <class Bounds>
void NDTreeCore<Bounds>::hold(RaycastRecord* rc, int threadIndex) {
  if (rc->heldPrimitive) manager->release(threadIndex, rc->heldPrimitive, 0);
  // A primitive added without an owner leaves the record holding nothing.
  rc->heldPrimitive = rc->hit.primitive->owner;
  if (rc->heldPrimitive) manager->acquire(threadIndex, rc->heldPrimitive);
}

// While it waits for the lock the search is out of its epoch: it holds no entry, and the nodes it
// holds are used again only when no removal came in since the search started, so what is retired
// meanwhile may be reused. Under contention most searches wait here, and retired entries would
// otherwise pile up.
template <class Bounds>
void NDTreeCore<Bounds>::compileStep(Node* node, RaycastRecord* rc, int threadIndex) {
  epochs_.leave(threadIndex);
  Lock lock(manager, threadIndex);
  epochs_.enter(threadIndex);
  // Entries and nodes are retired and reused under the lock, so once it is held the stamp settles
  // whether node is still valid. On a difference node must not be touched at all, since its memory
  // may already serve another one.
  if (stamp_.load(kAcquire) != epochs_.startStamp(threadIndex)) throw TreeModifiedException();
  // Another thread may have expanded the node while this one waited for the lock.
  if (!(node->flags.load(kRelaxed) & kExpanded)) expandNode(node);
  bool done = true;
  // The next pointer is read after compiling. Generators that the compilation adds to this node go
  // to its tail and are therefore visited by this same loop.
  for (Entry* entry = node->head.load(kRelaxed); entry; entry = entry->next.load(kRelaxed)) {
    GeometryGenerator* primitive = entry->primitive;
    if (!primitive->compileMark || manager->isCompiled(primitive)) continue;
    Box box;
    if (!NDTreeBounds<Bounds>::at(entry->box, rc->time, box) || !reaches(box, rc)) {
      // A generator the ray misses stays uncompiled, and the node stays incomplete so that a later
      // ray looks at it again.
      done = false;
      continue;
    }
    compileFlag_ = manager->compile(primitive) == 0 ? 1 : 0;
    manager->acquire(threadIndex, primitive);
    manager->release(threadIndex, primitive, 0);
  }
  reportMemory();
  if (done) node->flags.fetch_or(kComplete, kRelease);
  // Insertions made by the compilations clear the expanded bit if they reached this node while it
  // was a leaf, so it gets another try at its new length.
  if (!(node->flags.load(kRelaxed) & kExpanded)) expandNode(node);
  reclaim();
}

template <class Bounds>
uint64_t NDTreeCore<Bounds>::memoryFigure() const {
  using Traits = NDTreeBounds<Bounds>;
  // Counts the capacity of the blocks, not the elements in use, so the figure moves only when a
  // pool gains or loses a block. With one block in each pool it is 352 + 40000 * kEntryBytes +
  // 20000 * kNodeBytes.
  return 312 + entries_.memory(20, Traits::kEntryBytes) + nodes_.memory(20, Traits::kNodeBytes);
}

template <class Bounds>
void NDTreeCore<Bounds>::reportMemory() {
  const uint64_t figure = memoryFigure();
  // Only the change since the last report is sent; the signed cast lets a smaller figure arrive as
  // a negative amount.
  manager->addMemory(static_cast<int64_t>(figure - reportedMemory_));
  reportedMemory_ = figure;
}

// Gives back what waited for searches that have all ended since, and makes what was retired
// since then wait for the searches running now. Runs under the lock; never waits.
template <class Bounds>
void NDTreeCore<Bounds>::reclaim() {
  // One batch waits at a time. If batch A is sealed and B is retired later, B stays put until the
  // searches in A's snapshot have ended; that call then frees A and seals B with a new snapshot.
  if (sealed_) {
    if (!epochs_.passed(waitingSnapshot_)) return;
    entries_.releaseWaiting();
    nodes_.releaseWaiting();
    sealed_ = false;
  }
  if (!entries_.hasRetired() && !nodes_.hasRetired()) return;
  entries_.sealRetired();
  nodes_.sealRetired();
  epochs_.snapshot(waitingSnapshot_);
  sealed_ = true;
}

template <class Bounds>
void NDTreeCore<Bounds>::chooseSplit(Node* node) {
  int code;
  float value;
  NDTreeBounds<Bounds>::chooseSplit(nodeBounds(node), code, value);
  store(node->split, value);
  const uint32_t flags = node->flags.load(kRelaxed);
  // A separate load and store loses no update here, because flags are changed only under the
  // manager's lock.
  node->flags.store((flags & ~kAxisMask) | static_cast<uint32_t>(code), kRelease);
}

template <class Bounds>
void NDTreeCore<Bounds>::expandNode(Node* node) {
  using Traits = NDTreeBounds<Bounds>;
  // Set before anything is decided, so a leaf that turns out not worth splitting is not examined
  // again until an insertion clears the bit.
  const uint32_t flags = node->flags.fetch_or(kExpanded, kRelease) | kExpanded;
  if (!(flags & kLeaf)) return;
  const int level = levelOf(flags);
  deepestLevel_ = std::max(deepestLevel_, level);
  const int count = node->count.load(kRelaxed);
  if (count <= leafEntryLimit(level) || level > maxLevels) return;
  chooseSplit(node);
  const int code = static_cast<int>(node->flags.load(kRelaxed) & kAxisMask);
  const float split = load(node->split);

  int belowCount = 0, aboveCount = 0;
  for (Entry* entry = node->head.load(kRelaxed); entry; entry = entry->next.load(kRelaxed)) {
    // An entry that is neither below nor above adds to both counts, so the sum exceeds count by
    // the number of entries that would be duplicated.
    const bool below = Traits::isBelow(entry->box, code, split);
    const bool above = !below && Traits::isAbove(entry->box, code, split);
    if (!above) belowCount++;
    if (!below) aboveCount++;
  }
  // Duplication is tolerated less the deeper the node lies: the factor falls from 7/3 at the root
  // to 1 at maxLevels, where no split passes. Halfway down it is 5/3, so 30 entries allow a sum
  // below 50: 19 crossing entries give 49 and split, 20 give 50 and do not.
  if (static_cast<double>(belowCount + aboveCount) >=
      count * (7.0 - 4.0 * level / static_cast<double>(maxLevels)) / 3.0)
    return;

  const Bounds box = nodeBounds(node);
  SideList<Bounds> side[2], staying;
  for (Entry* entry = node->head.load(kRelaxed); entry;) {
    // Read first, since linking the entry into another list overwrites its next pointer.
    Entry* next = entry->next.load(kRelaxed);
    GeometryGenerator* primitive = entry->primitive;
    const bool plain = primitive->compileMark == 0;
    // Generators are not compiled here: only a ray that crosses one compiles it.
    if (!plain && Traits::contains(entry->box, box)) {
      staying.link(entry, false);
      entry = next;
      continue;
    }
    Bounds part[2];
    // If neither flag gets set, the entry goes to no child and is retired below.
    bool has[2] = {false, false};
    if (Traits::isBelow(entry->box, code, split)) {
      part[0] = entry->box;
      has[0] = true;
    } else if (Traits::isAbove(entry->box, code, split)) {
      part[1] = entry->box;
      has[1] = true;
    } else if (Traits::straddles(entry->box, code, split)) {
      primitive->splitBox(code, split, part[0], part[1]);
      for (int i = 0; i < 2; i++) {
        Traits::clip(part[i], entry->box);
        has[i] = !Traits::isEmptyOnAxis(part[i], code);
      }
    }
    // A generator's entry moves into its last part; a plain entry, which a search may be walking
    // through, stays as it is and its parts are copies.
    const int reuse = plain ? -1 : has[1] ? 1 : has[0] ? 0 : -1;
    for (int i = 0; i < 2; i++) {
      if (!has[i]) continue;
      Entry* target = entry;
      if (i == reuse) entry->box = part[i]; else target = newEntry(primitive, part[i]);
      side[i].link(target, plain);
      // A child's box is the union of its parts, often tighter than its half of the parent.
      Traits::grow(side[i].region, part[i]);
    }
    // The plain original leaves the tree with its link intact, so a search walking the old list
    // still reaches the end.
    if (reuse < 0) entries_.retire(entry);
    entry = next;
  }

  // Nothing moves down, so the node remains a leaf with the covering generators only.
  if (!side[0].count && !side[1].count) {
    node->head.store(staying.head, kRelease);
    node->tail = staying.tail;
    node->count.store(staying.count, kRelease);
    return;
  }
  // Children with their lists first, then the cleared leaf bit, then the shortened own list.
  const uint32_t childLevel = static_cast<uint32_t>(level + 1) << kLevelShift;
  for (int i = 0; i < 2; i++) {
    if (!side[i].count) continue;
    Node* child = nodes_.take();
    storeBounds(child, side[i].region);
    child->head.store(side[i].head, kRelaxed);
    child->tail = side[i].tail;
    child->count.store(side[i].count, kRelaxed);
    // Neither expanded nor complete is set, so each child is divided further only when a search
    // brings it to its own compile step.
    child->flags.store(kLeaf | childLevel | Traits::clipBits(side[i].region, box), kRelaxed);
    node->child[i].store(child, kRelease);
  }
  node->flags.fetch_and(~kLeaf, kRelease);
  if (Traits::apart(side[0].region, side[1].region, code)) node->flags.fetch_or(kNoOverlap, kRelease);
  node->head.store(staying.head, kRelease);
  node->tail = staying.tail;
  node->count.store(staying.count, kRelease);
}

template <class Bounds>
void NDTreeCore<Bounds>::start(KUtils::DynamicGeometryManager* treeManager, int threadCount) {
  root_.store(nullptr, kRelaxed);
  entries_.releaseAllRetired();
  nodes_.releaseAllRetired();
  sealed_ = false;
  epochs_.resize(threadCount);
  manager = treeManager;
  deepestLevel_ = 0;
  // The pools keep their blocks, so starting from zero makes the first report carry the whole
  // figure to the new manager.
  reportedMemory_ = 0;
  primitiveCount_ = 0;
  stamp_.store(0, kRelaxed);
}

template <class Bounds>
void NDTreeCore<Bounds>::reset() {
  root_.store(nullptr, kRelaxed);
  entries_.reset();
  nodes_.reset();
  // The pools have dropped their waiting elements along with the blocks, so no sealed batch may
  // remain to be released.
  sealed_ = false;
  deepestLevel_ = 0;
  reportedMemory_ = 0;
  stamp_.store(0, kRelaxed);
}

// The member bodies are visible only here and the header declares these two instantiations extern,
// so a further kind of bounds needs a line in both places.
template class NDTreeCore<Box>;
template class NDTreeCore<KUtils::MovingBox>;
