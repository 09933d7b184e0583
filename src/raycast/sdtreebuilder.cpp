#include "raycast/sdtreebase.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <random>

#include "foundation/debugoutput.h"
#include "foundation/winthreadmanager.h"
#include "raycast/bakeuvtriangle.h"
#include "raycast/leaflimit.h"
#include "raycast/statictriangle.h"
#include "sobrane/progresscallback.h"
#include "sobrane/threadmanager.h"

using KUtils::Box;
using KUtils::ProgressCallback;
using KUtils::ThreadManager;
using KUtils::Vector;

namespace {

constexpr int kTraceLevel = 30000;

// The text of a job's failure as the waiting thread throws it again, kept until that thread's
// next failure.
thread_local char rethrownText[512];


// Grows box by a point or a box with min and max, which ignore NaN coordinates as Box's own growth
// does, without a branch per coordinate.
void grow(Box& box, const Vector& point) {
  for (int axis = 0; axis < 3; axis++) {
    box.pmin[axis] = std::min(box.pmin[axis], point[axis]);
    box.pmax[axis] = std::max(box.pmax[axis], point[axis]);
  }
}

void grow(Box& box, const Box& other) {
  for (int axis = 0; axis < 3; axis++) {
    box.pmin[axis] = std::min(box.pmin[axis], other.pmin[axis]);
    box.pmax[axis] = std::max(box.pmax[axis], other.pmax[axis]);
  }
}

// Intersects box with bounds: larger minima, smaller maxima.
void clip(Box& box, const Box& bounds) {
  for (int axis = 0; axis < 3; axis++) {
    box.pmin[axis] = std::max(box.pmin[axis], bounds.pmin[axis]);
    box.pmax[axis] = std::min(box.pmax[axis], bounds.pmax[axis]);
  }
}

// A point near the middle of bounds for a per-object node: on each axis the fraction 0.5 moved by
// at most 1/20000, drawn in axis order from a sequence seeded with the depth, so that nodes of
// equal depth cut at equal fractions.
Vector jitteredMiddle(const Box& bounds, int depth) {
  std::minstd_rand random(static_cast<unsigned>(depth));
  Vector middle;
  for (int axis = 0; axis < 3; axis++) {
    double u = static_cast<double>(random() - random.min()) / (static_cast<double>(random.max() - random.min()) + 1.0);
    double f = 0.5 + (u - 0.5) * 0.0001;
    middle[axis] = static_cast<float>((1.0 - f) * bounds.pmin[axis] + f * bounds.pmax[axis]);
  }
  return middle;
}

}  // namespace

// A slot that a node claimed for its upper child. Until it is queued, leaving the node (abort,
// failure) gives the slot back empty, so that no slot stays busy after the build.
template <class Primitive>
class SDTreeBase<Primitive>::SlotClaim {
public:
  SlotClaim(SDTreeBase& tree, Slot* slot) : tree_(tree), slot_(slot) {}
  ~SlotClaim() {
    if (slot_) tree_.releaseSlot(*slot_);
  }
  SlotClaim(const SlotClaim&) = delete;
  SlotClaim& operator=(const SlotClaim&) = delete;

  void queue() {
    tree_.queueSlot(*slot_);
    slot_ = nullptr;
  }

private:
  SDTreeBase& tree_;
  Slot* slot_;
};

template <class Primitive>
SDTreeBase<Primitive>::SDTreeBase(const SDTreeSettings& settings, bool perObject)
    : faces(settings.blockSize), nodes(settings.blockSize), leaves(settings.blockSize), settings_(settings),
      perObject_(perObject) {}

template <class Primitive>
SDTreeBase<Primitive>::~SDTreeBase() {
  // The last job sets the done event while it still holds both locks; wait until it has left
  // them before they go.
  slotLock_.spinEnter();
  jobs_.lock.spinEnter();
  jobs_.lock.leave();
  slotLock_.leave();
}

template <class Primitive>
int SDTreeBase<Primitive>::leafFaceLimit(int level) const {
  return leafLimit(level, maxLevels, faceLevelCoeff);
}

template <class Primitive>
bool SDTreeBase<Primitive>::startBuild(ProgressCallback* progress, ThreadManager* threads) {
  nodes.freeMem();
  leaves.freeMem();
  statistics_.reset();
  root = nullptr;
  sceneBox.init();
  threadManager_ = threads;
  if (faces.count == 0) return false;
  if (progress) {
    progress->setProgress(0);
    progress->setTotal(faces.count);
  }
  threadedBuild_ = multithreaded && threads;
  failed_.store(0, std::memory_order_relaxed);
  failure_ = nullptr;
  return true;
}

template <class Primitive>
typename SDTreeBase<Primitive>::Slot& SDTreeBase<Primitive>::prepareSlots(ProgressCallback* progress) {
  if (slotCount_ == 0) {
    int count = settings_.buildSlots > 0 ? settings_.buildSlots : std::max(getNumProcessors(), 1);
    if (progress) progress->logMessage(0, kTraceLevel, "Creating and initializing %i thread(s).\n", count);
    slots_ = std::make_unique<Slot[]>(count);
    for (int i = 0; i < count; i++) {
      slots_[i].tree = this;
      slots_[i].records.blockSize = settings_.blockSize;
    }
    slotCount_ = count;
  }
  // A slot keeps the callback of the build that queues it, never one of an earlier build.
  for (int i = 0; i < slotCount_; i++) slots_[i].progress = progress;
  Slot& first = slots_[0];
  slotLock_.spinEnter();
  first.busy = 1;
  slotLock_.leave();
  return first;
}

template <class Primitive>
void SDTreeBase<Primitive>::runJobs(ProgressCallback* progress) {
  if (progress) progress->logMessage(0, kTraceLevel, "Creating 'done' event.\n");
  if (!jobs_.doneEvent) jobs_.doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(jobs_.doneEvent);

  if (progress) progress->logMessage(0, kTraceLevel, "Starting first thread.\n");
  Slot& first = slots_[0];
  first.cell = sceneBox;
  first.out = &root;
  first.level = 1;
  first.depth = 1;
  queueSlot(first);
  if (progress) progress->logMessage(0, kTraceLevel, "Waiting for thread completion.\n");
  // The jobs write into this tree until the last one ends, so even a failing progress callback
  // only stops them and the wait goes on without it.
  bool polling = progress != nullptr;
  while (WaitForSingleObject(jobs_.doneEvent, 100) == WAIT_TIMEOUT) {
    if (!polling) continue;
    try {
      progress->pumpMessages();
      int entries;
      {
        CriticalSectionLock locked(leaves.lock);
        entries = leaves.count;
      }
      progress->setProgress(entries);
      if (progress->checkAbort()) progress->setAbort(1);
    } catch (const char* text) {
      recordJobFailure(text, nullptr);
      polling = false;
    } catch (...) {
      recordJobFailure(nullptr, std::current_exception());
      polling = false;
    }
  }
  if (progress) progress->logMessage(0, kTraceLevel, "Releasing thread resources.\n");
  rethrowJobFailure();
}

template <class Primitive>
void SDTreeBase<Primitive>::makeFaceRecords(Sequence<Record>& store, ProgressCallback* progress) {
  if (progress) progress->logMessage(0, kTraceLevel, "Initializing face build data.\n");
  faces.startIteration();
  for (int countdown = faces.count - 1; countdown >= 0; countdown--) {
    Primitive* face = faces.nextPointer();
    Vector corners[3];
    faceCorners(*face, corners);
    Record* record = store.newElement();
    record->face = face;
    record->box.init();
    for (const Vector& corner : corners) grow(record->box, corner);
    grow(sceneBox, record->box);
    if (countdown % 5000 == 0 && progress && progress->checkAbort()) break;
  }
}

template <class Primitive>
void SDTreeBase<Primitive>::buildNode(Node** out, const Box& cell, Sequence<Record>& records, int count,
                                      int level, ProgressCallback* progress, Sequence<Record>& upperStore,
                                      int depth) {
  statistics_.noteDepth(perObject_ ? level : depth);
  if (count < 1 || stopped(progress) || (!perObject_ && cell.isEmpty(0.0f))) {
    *out = nullptr;
    return;
  }

  Box bounds;
  records.startIteration();
  for (int i = 0; i < count; i++) {
    const Record* record = records.nextPointer();
    if (!record) {
      debugPrintf("[SDTree] Error!\n");
      count = i;
      break;
    }
    grow(bounds, record->box);
  }
  if (count < 1) {
    *out = nullptr;
    return;
  }
  Vector cellSize = cell.pmax - cell.pmin;
  double diagonal2 = static_cast<double>(cellSize.x) * cellSize.x +
                     static_cast<double>(cellSize.y) * cellSize.y +
                     static_cast<double>(cellSize.z) * cellSize.z;
  double minSize = std::max(static_cast<double>(minLeafSize), 1e-6);
  // The per-object trees apply the level limit to the depth.
  int limited = perObject_ ? depth : level;
  if (bounds.isEmpty(0.0f) || count <= leafFaceLimit(level) || limited > maxLevels ||
      diagonal2 < minSize * minSize) {
    Node* leaf = newNode();
    *out = leaf;
    makeLeaf(leaf, records, count, level);
    return;
  }

  Vector middle = perObject_ ? jitteredMiddle(bounds, depth) : bounds.pmax * 0.5f + bounds.pmin * 0.5f;
  int lowCount[3] = {0, 0, 0};
  int highCount[3] = {0, 0, 0};
  records.startIteration();
  for (int i = 0; i < count; i++) {
    const Box& box = records.nextPointer()->box;
    for (int axis = 0; axis < 3; axis++) {
      lowCount[axis] += static_cast<int>(box.pmin[axis] <= middle[axis]);
      highCount[axis] += static_cast<int>(box.pmax[axis] >= middle[axis]);
    }
  }
  SDTreeSplit split = chooseSplit(cell, bounds, middle, lowCount, highCount, count);

  Node* node = newNode();
  *out = node;
  if (split.axis < 0) {
    makeLeaf(node, records, count, level);
    return;
  }
  int axis = split.axis;
  if (!perObject_ && count * (7.0 - 4.0 * level / maxLevels) / 3.0 <= lowCount[axis] + highCount[axis]) {
    makeLeaf(node, records, count, level);
    return;
  }

  float position = split.position;
  node->flags = axis;
  node->split = position;
  Box lowerCell = cell;
  lowerCell.pmax[axis] = position;
  Box upperCell = cell;
  upperCell.pmin[axis] = position;
  int childLevel = split.middle ? level + 1 : level;

  Slot* slot = threadedBuild_ && count > settings_.handOffMinFaces ? claimSlot() : nullptr;
  SlotClaim claim(*this, slot);
  if (slot) {
    slot->cell = upperCell;
    slot->out = &node->children[1];
    slot->level = childLevel;
    slot->depth = depth + 1;
  }
  Sequence<Record>& upper = slot ? slot->records : upperStore;

  int lowerCount = 0;
  int upperCount = 0;
  records.startIteration();
  SequenceIterator<Record> writer;
  writer.start(records.first);
  for (int i = 0; i < count; i++) {
    // A copy: the writer may overwrite the record it was read from.
    Record record = *records.nextPointer();
    if (record.box.pmax[axis] <= position) {
      *writer.nextPointer() = record;
      lowerCount++;
    } else if (record.box.pmin[axis] >= position) {
      *upper.newElement() = record;
      upperCount++;
    } else {
      Box below, above;
      Vector corners[3];
      faceCorners(*record.face, corners);
      splitFaceBox(corners, axis, position, below, above);
      clip(below, record.box);
      clip(above, record.box);
      int parts = 0;
      if (above.pmin[axis] <= above.pmax[axis]) {
        *upper.newElement() = Record{record.face, above};
        upperCount++;
        parts++;
      }
      if (below.pmin[axis] <= below.pmax[axis]) {
        *writer.nextPointer() = Record{record.face, below};
        lowerCount++;
        parts++;
      }
      if (progress) progress->setTotal(progress->getTotal() + parts - 1);
    }
    if (stopped(progress)) {
      *out = nullptr;
      return;
    }
  }

  if (slot) {
    claim.queue();
    buildNode(&node->children[0], lowerCell, records, lowerCount, childLevel, progress, upperStore, depth + 1);
    return;
  }
  buildNode(&node->children[0], lowerCell, records, lowerCount, childLevel, progress, upperStore, depth + 1);
  if (stopped(progress)) {
    *out = nullptr;
    return;
  }
  records.startIteration();
  for (int i = 0; i < upperCount; i++) *records.nextPointer() = *upperStore.pop();
  buildNode(&node->children[1], upperCell, records, upperCount, childLevel, progress, upperStore, depth + 1);
}

template <class Primitive>
SDTreeSplit SDTreeBase<Primitive>::chooseSplit(const Box& cell, const Box& bounds, const Vector& middle,
                                               const int lowCount[3], const int highCount[3], int count) {
  SDTreeSplit best{-1, 0.0f, 1e36, false};
  for (int axis = 0; axis < 3; axis++) {
    if (bounds.pmax[axis] - bounds.pmin[axis] < 1e-6f) continue;
    double p = static_cast<double>(cell.pmax[(axis + 1) % 3]) - cell.pmin[(axis + 1) % 3];
    double q = static_cast<double>(cell.pmax[(axis + 2) % 3]) - cell.pmin[(axis + 2) % 3];
    // Half the surface of a cell of width w on this axis.
    auto halfArea = [p, q](double w) { return w * p + p * q + w * q; };
    double cellMin = cell.pmin[axis];
    double cellMax = cell.pmax[axis];
    if (cell.pmin[axis] < bounds.pmin[axis]) {
      double cost = count * halfArea(cellMax - bounds.pmin[axis]);
      if (cost < best.cost) best = SDTreeSplit{axis, bounds.pmin[axis], cost, false};
    }
    if (bounds.pmax[axis] < cell.pmax[axis]) {
      double cost = count * halfArea(bounds.pmax[axis] - cellMin);
      if (cost < best.cost) best = SDTreeSplit{axis, bounds.pmax[axis], cost, false};
    }
    double cost = highCount[axis] * halfArea(cellMax - middle[axis]) +
                  lowCount[axis] * halfArea(middle[axis] - cellMin);
    if (cost <= best.cost) best = SDTreeSplit{axis, middle[axis], cost, true};
  }
  return best;
}

template <class Primitive>
void SDTreeBase<Primitive>::splitFaceBox(const Vector corners[3], int axis, float position, Box& below, Box& above) {
  below.init();
  above.init();
  const Vector* corner = corners;
  float distance[3];
  for (int i = 0; i < 3; i++) {
    distance[i] = corner[i][axis] - position;
    if (distance[i] >= 0.0f) grow(above, corner[i]);
    if (distance[i] <= 0.0f) grow(below, corner[i]);
  }
  for (int start = 0; start < 3; start++) {
    int end = (start + 1) % 3;
    if (static_cast<double>(distance[start]) * distance[end] >= 0.0) continue;
    float t = std::clamp(-distance[start] / (corner[end][axis] - corner[start][axis]), 0.0f, 1.0f);
    Vector point = corner[start] + (corner[end] - corner[start]) * t;
    point[axis] = position;
    grow(above, point);
    grow(below, point);
  }
}

template <class Primitive>
typename SDTreeBase<Primitive>::Node* SDTreeBase<Primitive>::newNode() {
  Node* node = nodes.newElementLocked();
  node->flags = 0;
  node->split = 0.0f;
  node->children[0] = nullptr;
  node->children[1] = nullptr;
  return node;
}

template <class Primitive>
void SDTreeBase<Primitive>::makeLeaf(Node* node, Sequence<Record>& records, int count, int level) {
  Primitive** entries;
  {
    CriticalSectionLock locked(leaves.lock);
    entries = leaves.newRun(perObject_ ? count : count + 1);
  }
  records.startIteration();
  for (int i = 0; i < count; i++) entries[i] = records.nextPointer()->face;
  if (!perObject_) {
    std::sort(entries, entries + count, std::less<Primitive*>());
    entries[count] = endMarker_;
  }
  node->flags = Node::kLeaf;
  node->leaf.count = count;
  node->leaf.faces = entries;
  statistics_.addLeaf(level);
}

template <class Primitive>
bool SDTreeBase<Primitive>::stopped(ProgressCallback* progress) const {
  return failed_.load(std::memory_order_relaxed) || (progress && progress->getAbort());
}

template <class Primitive>
typename SDTreeBase<Primitive>::Slot* SDTreeBase<Primitive>::claimSlot() {
  jobs_.lock.spinEnter();
  int pending = jobs_.count;
  jobs_.lock.leave();
  if (pending >= slotCount_) return nullptr;
  for (int i = 0; i < slotCount_; i++) {
    slotLock_.spinEnter();
    int wasBusy = slots_[i].busy;
    slots_[i].busy = 1;
    slotLock_.leave();
    if (!wasBusy) return &slots_[i];
  }
  return nullptr;
}

template <class Primitive>
void SDTreeBase<Primitive>::queueSlot(Slot& slot) {
  slotLock_.spinEnter();
  jobs_.lock.spinEnter();
  slot.busy = 1;
  jobs_.count++;
  jobs_.lock.leave();
  slotLock_.leave();
  try {
    threadManager_->queueCallback(&slot, nullptr);
  } catch (...) {
    unqueueSlot(slot);
    throw;
  }
}

template <class Primitive>
void SDTreeBase<Primitive>::unqueueSlot(Slot& slot) {
  slot.records.clear();
  finishJob(slot);
}

template <class Primitive>
void SDTreeBase<Primitive>::releaseSlot(Slot& slot) {
  slot.records.clear();
  slotLock_.spinEnter();
  slot.busy = 0;
  slotLock_.leave();
}

template <class Primitive>
void SDTreeBase<Primitive>::finishJob(Slot& slot) {
  slotLock_.spinEnter();
  slot.busy = 0;
  jobs_.lock.spinEnter();
  if (--jobs_.count == 0) SetEvent(jobs_.doneEvent);
  jobs_.lock.leave();
  slotLock_.leave();
}

template <class Primitive>
void SDTreeBase<Primitive>::recordJobFailure(const char* text, std::exception_ptr failure) {
  jobs_.lock.spinEnter();
  if (!failed_.load(std::memory_order_relaxed)) {
    if (text) {
      std::strncpy(failureText_, text, sizeof(failureText_) - 1);
      failureText_[sizeof(failureText_) - 1] = '\0';
    } else {
      failure_ = failure;
    }
    failed_.store(1, std::memory_order_relaxed);
  }
  jobs_.lock.leave();
}

template <class Primitive>
void SDTreeBase<Primitive>::rethrowJobFailure() {
  if (!failed_.load(std::memory_order_relaxed)) return;
  if (failure_) std::rethrow_exception(failure_);
  std::strcpy(rethrownText, failureText_);
  throw static_cast<const char*>(rethrownText);
}

template <class Primitive>
void SDTreeBase<Primitive>::discardBuild() {
  root = nullptr;
  nodes.freeMem();
  leaves.freeMem();
  statistics_.reset();
  for (int i = 0; i < slotCount_; i++) {
    slots_[i].records.clear();
    slots_[i].busy = 0;
  }
}

// The ray server's tree, the per-mesh trees and the bake tree.
template class SDTreeBase<StaticTriangle>;
template class SDTreeBase<int>;
template class SDTreeBase<BakeUVTriangle>;
