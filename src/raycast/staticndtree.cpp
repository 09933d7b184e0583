#include "raycast/staticndtree.h"

#include <alloca.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "sobrane/raycaster.h"
#include "sobrane/raycastrecord.h"

using KUtils::Box;
using KUtils::GeometryGenerator;
using KUtils::RaycastRecord;

namespace {

constexpr std::memory_order kAcquire = std::memory_order_acquire;
constexpr std::memory_order kRelease = std::memory_order_release;
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// Node boxes and split positions are read by lock-free searches while the lock holder writes them.
float load(const float& value) { return std::atomic_ref<float>(const_cast<float&>(value)).load(kRelaxed); }
void store(float& value, float v) { std::atomic_ref<float>(value).store(v, kRelaxed); }

Box nodeBox(const StaticNDNode* node) {
  Box box;
  for (int axis = 0; axis < 3; axis++) {
    box.pmin[axis] = load(node->box[axis]);
    box.pmax[axis] = load(node->box[3 + axis]);
  }
  return box;
}

bool contains(const Box& outer, const Box& inner) {
  for (int axis = 0; axis < 3; axis++)
    if (!(outer.pmin[axis] <= inner.pmin[axis] && inner.pmax[axis] <= outer.pmax[axis])) return false;
  return true;
}

Box clipped(const Box& a, const Box& b) {
  Box out;
  for (int axis = 0; axis < 3; axis++) {
    out.pmin[axis] = std::max(a.pmin[axis], b.pmin[axis]);
    out.pmax[axis] = std::min(a.pmax[axis], b.pmax[axis]);
  }
  return out;
}

// Widens by 2^(e - 16) with e the binary exponent of each value, so the margin follows its size.
float widened(float value, double direction) {
  int exponent = 0;
  std::frexp(static_cast<double>(value), &exponent);
  return static_cast<float>(static_cast<double>(value) + direction * std::ldexp(1.0, exponent - 16));
}

// Widens every side by (|value| + 1) x 1e-4: a clip or a search box that must not lose thin parts.
void widenFixed(Box& box) {
  for (int axis = 0; axis < 3; axis++) {
    box.pmin[axis] -= (std::fabs(box.pmin[axis]) + 1.0f) * 1e-4f;
    box.pmax[axis] += (std::fabs(box.pmax[axis]) + 1.0f) * 1e-4f;
  }
}

bool invertedOnSomeAxis(const Box& box) {
  for (int axis = 0; axis < 3; axis++)
    if (box.pmax[axis] < box.pmin[axis]) return true;
  return false;
}

// Clip bits of a child against its parent's box.
uint32_t clipBits(const Box& child, const Box& parent) {
  uint32_t bits = 0;
  for (int axis = 0; axis < 3; axis++) {
    if (child.pmin[axis] != parent.pmin[axis]) bits |= 1u << (16 + axis);
    if (child.pmax[axis] != parent.pmax[axis]) bits |= 1u << (20 + axis);
  }
  return bits;
}

// Clips the record's segment against the box on every axis without storing it.
bool reaches(const Box& box, const RaycastRecord* rc) {
  double start = rc->segmentStart, end = rc->segmentEnd;
  for (int axis = 0; axis < 3; axis++) {
    int sign = rc->dirSign[axis];
    double nearPlane = sign ? box.pmax[axis] : box.pmin[axis];
    double farPlane = sign ? box.pmin[axis] : box.pmax[axis];
    start = std::max(start, (nearPlane - rc->origin[axis]) * rc->invDirection[axis]);
    end = std::min(end, (farPlane - rc->origin[axis]) * rc->invDirection[axis]);
  }
  return start <= end * 1.0000009536743164;
}

// The box entry test: clips the stored segment on the axes where the node is tighter than its parent.
bool enters(const StaticNDNode* node, uint32_t flags, RaycastRecord* rc) {
  for (int axis = 0; axis < 3; axis++) {
    if (!(flags & ((1u << (16 + axis)) | (1u << (20 + axis))))) continue;
    int sign = rc->dirSign[axis];
    double nearPlane = load(node->box[sign ? 3 + axis : axis]);
    double farPlane = load(node->box[sign ? axis : 3 + axis]);
    rc->segmentStart = std::max(rc->segmentStart, (nearPlane - rc->origin[axis]) * rc->invDirection[axis]);
    rc->segmentEnd = std::min(rc->segmentEnd, (farPlane - rc->origin[axis]) * rc->invDirection[axis]);
  }
  return rc->segmentStart <= rc->segmentEnd * 1.0000009536743164;
}

// A list under construction by an expansion, published only when complete.
struct SideList {
  StaticNDEntry* head = nullptr;
  StaticNDEntry* tail = nullptr;
  int count = 0;
  Box region;

  void link(StaticNDEntry* entry, bool atHead) {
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

void StaticNDTree::releasePrimitive(int threadIndex, GeometryGenerator* primitive) {
  if (root()) manager->releasePrimitive(threadIndex, primitive);
}

int StaticNDTree::newId() { return server ? server->newId() : 0; }

int StaticNDTree::reserveIds(int n) { return server ? server->reserveIds(n) : 0; }

StaticNDNode* StaticNDTree::newNode(int level) {
  StaticNDNode* node = nodes_.take();
  node->flags.store(kLeaf | kClipMask | (static_cast<uint32_t>(level) << kLevelShift), kRelaxed);
  for (int axis = 0; axis < 3; axis++) {
    node->box[axis] = 1e20f;
    node->box[3 + axis] = -1e20f;
  }
  return node;
}

StaticNDEntry* StaticNDTree::newEntry(GeometryGenerator* primitive, const Box& box) {
  StaticNDEntry* entry = entries_.take();
  entry->primitive = primitive;
  entry->box = box;
  return entry;
}

void StaticNDTree::link(StaticNDNode* node, StaticNDEntry* entry, bool atHead) {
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

void StaticNDTree::add(int, GeometryGenerator* primitive, GeometryGenerator* owner, int id) {
  primitive->owner = owner;
  primitive->id = id;
  manager->registerPrimitive(0, primitive, this);
  if (primitive->compileMark == 0 && compileFlag_) primitiveCount_++;
  Box box;
  primitive->getBBox(box);
  for (int axis = 0; axis < 3; axis++) {
    box.pmin[axis] = widened(box.pmin[axis], -1.0);
    box.pmax[axis] = widened(box.pmax[axis], 1.0);
  }
  if (owner) {
    Box ownerBox;
    owner->getBBox(ownerBox);
    widenFixed(ownerBox);
    box = clipped(box, ownerBox);
  }
  if (invertedOnSomeAxis(box)) return;
  insert(&root_, primitive, box, nullptr);
}

void StaticNDTree::insert(std::atomic<StaticNDNode*>* place, GeometryGenerator* primitive, const Box& box,
                          StaticNDNode* parent) {
  const bool generator = primitive->compileMark != 0;
  for (;;) {
    StaticNDNode* node = place->load(kRelaxed);
    const bool fresh = !node;
    if (fresh) {
      int level = parent ? static_cast<int>((parent->flags.load(kRelaxed) & kLevelMask) >> kLevelShift) + 1 : 0;
      node = newNode(level);
      deepestLevel_ = std::max(deepestLevel_, level);
    }
    Box grown = nodeBox(node);
    Box before = grown;
    grown += box;
    if (std::memcmp(&grown, &before, sizeof(Box)) != 0) {
      for (int axis = 0; axis < 3; axis++) {
        store(node->box[axis], grown.pmin[axis]);
        store(node->box[3 + axis], grown.pmax[axis]);
      }
      if (parent) {
        uint32_t flags = node->flags.load(kRelaxed);
        node->flags.store((flags & ~kClipMask) | clipBits(grown, nodeBox(parent)), kRelease);
      }
    }
    uint32_t flags = node->flags.load(kRelaxed);
    if (flags & kLeaf) {
      link(node, newEntry(primitive, box), !generator);
      node->flags.fetch_and(generator ? ~(kExpanded | kComplete) : ~kExpanded, kRelease);
      if (fresh) place->store(node, kRelease);
      return;
    }
    if (generator && contains(box, grown)) {
      link(node, newEntry(primitive, box), false);
      node->flags.fetch_and(~kComplete, kRelease);
      return;
    }
    const int axis = static_cast<int>(flags & 3);
    const float split = load(node->split);
    const float lo = box.pmin[axis], hi = box.pmax[axis];
    if (hi <= split && lo <= split) {
      place = &node->child[0];
    } else if (lo < split || hi < split) {
      Box below, above;
      primitive->splitBox(axis, split, below, above);
      below = clipped(below, box);
      above = clipped(above, box);
      if (below.pmin[axis] <= below.pmax[axis]) insert(&node->child[0], primitive, below, node);
      if (above.pmin[axis] <= above.pmax[axis]) insert(&node->child[1], primitive, above, node);
      return;
    } else {
      place = &node->child[1];
    }
    parent = node;
  }
}

void StaticNDTree::removeOwned(int, GeometryGenerator* generator) {
  if (!root()) return;
  Box box;
  generator->getBBox(box);
  if (invertedOnSomeAxis(box)) return;
  widenFixed(box);
  removeFrom(&root_, generator, box);
  stamp_.fetch_add(1, kRelease);
}

void StaticNDTree::removeFrom(std::atomic<StaticNDNode*>* place, GeometryGenerator* generator, const Box& box) {
  StaticNDNode* node = place->load(kRelaxed);
  if (!node) return;
  bool found = false;
  StaticNDEntry* previous = nullptr;
  for (StaticNDEntry* entry = node->head.load(kRelaxed); entry;) {
    StaticNDEntry* next = entry->next.load(kRelaxed);
    if (entry->primitive == generator) found = true;
    if (entry->primitive->owner == generator) {
      if (previous) previous->next.store(next, kRelease); else node->head.store(next, kRelease);
      if (node->tail == entry) node->tail = previous;
      node->count.fetch_sub(1, kRelease);
      entries_.give(entry);
    } else {
      previous = entry;
    }
    entry = next;
  }
  if (found) node->flags.fetch_and(~kComplete, kRelease);
  uint32_t flags = node->flags.load(kRelaxed);
  if (flags & kLeaf) {
    if (node->count.load(kRelaxed) == 0) {
      store(node->split, std::bit_cast<float>(0xffffffffu));
      place->store(nullptr, kRelease);
      nodes_.give(node);
    }
    return;
  }
  const int axis = static_cast<int>(flags & 3);
  const float split = load(node->split);
  if (box.pmax[axis] <= split && box.pmin[axis] <= split) {
    removeFrom(&node->child[0], generator, box);
  } else if (box.pmin[axis] >= split) {
    removeFrom(&node->child[1], generator, box);
  } else {
    removeFrom(&node->child[0], generator, box);
    removeFrom(&node->child[1], generator, box);
    if (!node->child[0].load(kRelaxed) && !node->child[1].load(kRelaxed)) node->flags.fetch_or(kLeaf, kRelease);
  }
}

int StaticNDTree::search(RaycastRecord* rc, int threadIndex, double limit) {
  StaticNDNode* start = root();
  if (!start) return 0;
  manager->beginQuery(threadIndex);
  int result = 0;
  try {
    for (;;) {
      rc->segmentStart = rc->tMin;
      rc->hit.distance = limit;
      rc->segmentEnd = limit;
      try {
        result = intersect(start, rc, threadIndex);
        break;
      } catch (const TreeModifiedException&) {
        start = root();
        if (!start) break;
      }
    }
  } catch (...) {
    manager->endQuery(threadIndex);
    throw;
  }
  manager->endQuery(threadIndex);
  return result;
}

int StaticNDTree::intersect(StaticNDNode* node, RaycastRecord* rc, int threadIndex) {
  struct Frame {
    StaticNDNode* node;
    double start, end;
  };
  Frame* stack = static_cast<Frame*>(alloca(sizeof(Frame) * static_cast<size_t>(maxLevels + 5)));
  int depth = 0;
  int result = 0;
  for (;;) {
    uint32_t flags = node ? node->flags.load(kAcquire) : 0;
    bool visit = node && enters(node, flags, rc);
    if (visit) {
      rc->hit.nodeVisits++;
      if (!(flags & kComplete) && node->count.load(kAcquire) != 0) {
        compileStep(node, rc, threadIndex);
        flags = node->flags.load(kAcquire);
      }
      if (!(flags & kLeaf)) {
        const int axis = static_cast<int>(flags & 3);
        const int sign = rc->dirSign[axis];
        const double t = (load(node->split) - rc->origin[axis]) * rc->invDirection[axis];
        if ((t - rc->segmentEnd) * (t - rc->segmentStart) > 0) {
          node = node->child[sign ^ (t < rc->segmentStart ? 1 : 0)].load(kAcquire);
        } else {
          if (StaticNDNode* farChild = node->child[1 - sign].load(kAcquire))
            stack[depth++] = {farChild, t, rc->segmentEnd};
          rc->segmentEnd = t;
          node = node->child[sign].load(kAcquire);
        }
        continue;
      }
      rc->segmentStart = std::max(rc->tMin, rc->segmentStart * static_cast<double>(0.9999f));
      rc->segmentEnd = std::min(rc->tMax, rc->segmentEnd * static_cast<double>(1.0001f));
      for (StaticNDEntry* entry = node->head.load(kAcquire); entry; entry = entry->next.load(kAcquire)) {
        GeometryGenerator* primitive = entry->primitive;
        if (primitive->compileMark) break;
        result |= primitive->intersect(rc);
        manager->touch(threadIndex, primitive);
      }
    }
    if (depth == 0) break;
    const Frame& frame = stack[--depth];
    node = frame.node;
    rc->segmentStart = frame.start;
    rc->segmentEnd = frame.end;
    if (rc->segmentStart > rc->hit.distance) break;
  }
  return result;
}

void StaticNDTree::compileStep(StaticNDNode* node, RaycastRecord* rc, int threadIndex) {
  const int stamp = stamp_.load(kAcquire);
  Lock lock(manager, threadIndex);
  if (stamp_.load(kAcquire) != stamp) throw TreeModifiedException();
  if (!(node->flags.load(kRelaxed) & kExpanded)) expandNode(node);
  bool done = true;
  for (StaticNDEntry* entry = node->head.load(kRelaxed); entry; entry = entry->next.load(kRelaxed)) {
    GeometryGenerator* primitive = entry->primitive;
    if (!primitive->compileMark || manager->isCompiled(primitive)) continue;
    if (!reaches(entry->box, rc)) {
      done = false;
      continue;
    }
    compileFlag_ = manager->compile(primitive) == 0 ? 1 : 0;
    manager->acquire(threadIndex, primitive);
    manager->release(threadIndex, primitive, 0);
  }
  reportMemory();
  if (done) node->flags.fetch_or(kComplete, kRelease);
  if (!(node->flags.load(kRelaxed) & kExpanded)) expandNode(node);
}

uint64_t StaticNDTree::memoryFigure() const { return 312 + entries_.memory(20, 32) + nodes_.memory(20, 52); }

void StaticNDTree::reportMemory() {
  const uint64_t figure = memoryFigure();
  manager->addMemory(static_cast<int64_t>(figure - reportedMemory_));
  reportedMemory_ = figure;
}

void StaticNDTree::chooseSplit(StaticNDNode* node) {
  const Box box = nodeBox(node);
  const float extent[3] = {box.pmax[0] - box.pmin[0], box.pmax[1] - box.pmin[1], box.pmax[2] - box.pmin[2]};
  int axis = std::fabs(extent[0]) >= std::fabs(extent[1]) ? 0 : 1;
  if (std::fabs(extent[2]) > std::fabs(extent[axis])) axis = 2;
  store(node->split, (box.pmin[axis] + box.pmax[axis]) * 0.5f);
  const uint32_t flags = node->flags.load(kRelaxed);
  node->flags.store((flags & ~kAxisMask) | static_cast<uint32_t>(axis), kRelease);
}

void StaticNDTree::expandNode(StaticNDNode* node) {
  const uint32_t flags = node->flags.fetch_or(kExpanded, kRelease) | kExpanded;
  if (!(flags & kLeaf)) return;
  const int level = static_cast<int>((flags & kLevelMask) >> kLevelShift);
  deepestLevel_ = std::max(deepestLevel_, level);
  const int count = node->count.load(kRelaxed);
  if (count <= leafEntryLimit(level) || level > maxLevels) return;
  chooseSplit(node);
  const int axis = static_cast<int>(node->flags.load(kRelaxed) & 3);
  const float split = load(node->split);

  int belowCount = 0, aboveCount = 0;
  for (StaticNDEntry* entry = node->head.load(kRelaxed); entry; entry = entry->next.load(kRelaxed)) {
    const float lo = entry->box.pmin[axis], hi = entry->box.pmax[axis];
    const bool entirelyBelow = hi <= split && lo <= split;
    const bool entirelyAbove = !entirelyBelow && lo >= split && hi >= split;
    if (!entirelyAbove) belowCount++;
    if (!entirelyBelow) aboveCount++;
  }
  if (static_cast<double>(belowCount + aboveCount) >=
      count * (7.0 - 4.0 * level / static_cast<double>(maxLevels)) / 3.0)
    return;

  const Box box = nodeBox(node);
  SideList side[2], staying;
  for (StaticNDEntry* entry = node->head.load(kRelaxed); entry;) {
    StaticNDEntry* next = entry->next.load(kRelaxed);
    GeometryGenerator* primitive = entry->primitive;
    const bool plain = primitive->compileMark == 0;
    // Generators are not compiled here: only a ray that crosses one compiles it.
    if (!plain && contains(entry->box, box)) {
      staying.link(entry, false);
    } else {
      const float lo = entry->box.pmin[axis], hi = entry->box.pmax[axis];
      if (hi <= split && lo <= split) {
        side[0].link(entry, plain);
        side[0].region += entry->box;
      } else if (lo >= split && hi >= split) {
        side[1].link(entry, plain);
        side[1].region += entry->box;
      } else if (lo < split && split < hi) {
        Box below, above;
        primitive->splitBox(axis, split, below, above);
        below = clipped(below, entry->box);
        above = clipped(above, entry->box);
        if (below.pmin[axis] <= below.pmax[axis]) {
          side[0].link(newEntry(primitive, below), plain);
          side[0].region += below;
        }
        if (above.pmin[axis] <= above.pmax[axis]) {
          entry->box = above;
          side[1].link(entry, plain);
          side[1].region += above;
        } else {
          entries_.give(entry);
        }
      } else {
        entries_.give(entry);
      }
    }
    entry = next;
  }

  if (!side[0].count && !side[1].count) {
    node->head.store(staying.head, kRelease);
    node->tail = staying.tail;
    node->count.store(staying.count, kRelease);
    return;
  }
  // Children with their lists first, then the cleared leaf bit, then the shortened own list: a
  // reader that sees an interior node finds complete children.
  const uint32_t childLevel = static_cast<uint32_t>(level + 1) << kLevelShift;
  for (int i = 0; i < 2; i++) {
    if (!side[i].count) continue;
    StaticNDNode* child = nodes_.take();
    for (int a = 0; a < 3; a++) {
      child->box[a] = side[i].region.pmin[a];
      child->box[3 + a] = side[i].region.pmax[a];
    }
    child->head.store(side[i].head, kRelaxed);
    child->tail = side[i].tail;
    child->count.store(side[i].count, kRelaxed);
    child->flags.store(kLeaf | childLevel | clipBits(side[i].region, box), kRelaxed);
    node->child[i].store(child, kRelease);
  }
  node->flags.fetch_and(~kLeaf, kRelease);
  if (side[0].region.pmax[axis] <= side[1].region.pmin[axis])
    node->flags.fetch_or(kNoOverlap, kRelease);
  node->head.store(staying.head, kRelease);
  node->tail = staying.tail;
  node->count.store(staying.count, kRelease);
}

void StaticNDTree::reset() {
  root_.store(nullptr, kRelaxed);
  entries_.reset();
  nodes_.reset();
  deepestLevel_ = 0;
  reportedMemory_ = 0;
  stamp_.store(0, kRelaxed);
}
