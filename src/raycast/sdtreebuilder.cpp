#include "raycast/sdtree.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "raycast/sdtreebuildslot.h"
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

int processorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

// Holds a critical section's blocking enter for a scope.
class Locked {
public:
  explicit Locked(CriticalSection& section) : section_(section) { section_.enter(); }
  ~Locked() { section_.leave(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

private:
  CriticalSection& section_;
};

// Intersects box with bounds: larger minima, smaller maxima.
void clip(Box& box, const Box& bounds) {
  for (int axis = 0; axis < 3; axis++) {
    box.pmin[axis] = std::max(box.pmin[axis], bounds.pmin[axis]);
    box.pmax[axis] = std::min(box.pmax[axis], bounds.pmax[axis]);
  }
}

}  // namespace

// A slot that a node claimed for its upper child. Until it is queued, leaving the node (abort,
// failure) gives the slot back empty, so that no slot stays busy after the build.
class SDTree::SlotClaim {
public:
  SlotClaim(SDTree& tree, SDTreeBuildSlot* slot) : tree_(tree), slot_(slot) {}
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
  SDTree& tree_;
  SDTreeBuildSlot* slot_;
};

void SDTree::build(ProgressCallback* progress, ThreadManager* threads, int threadCount) {
  nodes.freeMem();
  leaves.freeMem();
  statistics_.reset();
  root = nullptr;
  sceneBox.init();
  threadManager_ = threads;
  threadCount = std::max(threadCount, 0);
  if (threadCount != static_cast<int>(stacks_.size())) {
    stacks_.clear();
    stacks_.resize(threadCount);
  }
  if (faces.count == 0) return;

  restoreCorners();
  endMarker_ = faces.last->elements + faces.last->used;
  if (progress) {
    progress->setProgress(0);
    progress->setTotal(faces.count);
  }
  threadedBuild_ = multithreaded && threads;
  failed_.store(0, std::memory_order_relaxed);
  failure_ = nullptr;
  try {
    if (threadedBuild_)
      buildThreaded(progress);
    else
      buildSingleThreaded(progress);
  } catch (...) {
    discardBuild();
    throw;
  }
  if (progress) {
    progress->stopTimer();
    progress->logMessage(0, kTraceLevel, "Preparing faces for intersection tests.\n");
  }
  prepareFaces();
  stackEntries_ = 2 * statistics_.maxDepth() + 5;
  for (std::unique_ptr<SDTreeStackEntry[]>& stack : stacks_) {
    stack.reset();
    stack.reset(new SDTreeStackEntry[stackEntries_]);
  }
  if (progress) logStatistics(progress);
}

void SDTree::buildSingleThreaded(ProgressCallback* progress) {
  Sequence<FaceBuildRecord> store(settings_.blockSize);
  makeFaceRecords(store, progress);
  if (progress) progress->startTimer();
  buildNode(&root, sceneBox, store, store.count, 0, progress, store, 0);
}

void SDTree::buildThreaded(ProgressCallback* progress) {
  if (slotCount_ == 0) {
    int count = settings_.buildSlots > 0 ? settings_.buildSlots : processorCount();
    if (progress) progress->logMessage(0, kTraceLevel, "Creating and initializing %i thread(s).\n", count);
    slots_ = std::make_unique<SDTreeBuildSlot[]>(count);
    for (int i = 0; i < count; i++) {
      slots_[i].tree = this;
      slots_[i].records.blockSize = settings_.blockSize;
    }
    slotCount_ = count;
  }
  // A slot keeps the callback of the build that queues it, never one of an earlier build.
  for (int i = 0; i < slotCount_; i++) slots_[i].progress = progress;

  int faceCount = faces.count;
  unsigned bytes = static_cast<unsigned>(faceCount) * 28u;
  if (progress)
    progress->logMessage(0, kTraceLevel, "Allocating memory for build data of %i faces (%i bytes, %.1f MB).\n",
                         faceCount, static_cast<int>(bytes), bytes / 1048576.0);
  SDTreeBuildSlot& first = slots_[0];
  slotLock_.spinEnter();
  first.busy = 1;
  slotLock_.leave();
  makeFaceRecords(first.records, progress);
  if (progress) {
    progress->startTimer();
    progress->logMessage(0, kTraceLevel, "Creating 'done' event.\n");
  }
  if (!doneEvent_) doneEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(doneEvent_);

  if (progress) progress->logMessage(0, kTraceLevel, "Starting first thread.\n");
  first.cell = sceneBox;
  first.out = &root;
  first.level = 1;
  first.depth = 1;
  queueSlot(first);
  if (progress) progress->logMessage(0, kTraceLevel, "Waiting for thread completion.\n");
  // The jobs write into this tree until the last one ends, so even a failing progress callback
  // only stops them and the wait goes on without it.
  bool polling = progress != nullptr;
  while (WaitForSingleObject(doneEvent_, 100) == WAIT_TIMEOUT) {
    if (!polling) continue;
    try {
      progress->pumpMessages();
      int entries;
      {
        Locked locked(leaves.lock);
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

void SDTree::makeFaceRecords(Sequence<FaceBuildRecord>& store, ProgressCallback* progress) {
  if (progress) progress->logMessage(0, kTraceLevel, "Initializing face build data.\n");
  faces.startIteration();
  for (int countdown = faces.count - 1; countdown >= 0; countdown--) {
    StaticTriangle* face = faces.nextPointer();
    FaceBuildRecord* record = store.newElement();
    record->face = face;
    record->box.init();
    for (const Vector& corner : face->p) record->box += corner;
    sceneBox += record->box;
    if (countdown % 5000 == 0 && progress && progress->checkAbort()) break;
  }
}

void SDTree::buildNode(SDTreeNode** out, const Box& cell, Sequence<FaceBuildRecord>& records,
                       int count, int level, ProgressCallback* progress,
                       Sequence<FaceBuildRecord>& upperStore, int depth) {
  statistics_.noteDepth(depth);
  if (count < 1 || stopped(progress) || cell.isEmpty(0.0f)) {
    *out = nullptr;
    return;
  }

  Box bounds;
  records.startIteration();
  for (int i = 0; i < count; i++) bounds += records.nextPointer()->box;
  Vector cellSize = cell.pmax - cell.pmin;
  double diagonal2 = static_cast<double>(cellSize.x) * cellSize.x +
                     static_cast<double>(cellSize.y) * cellSize.y +
                     static_cast<double>(cellSize.z) * cellSize.z;
  double minSize = std::max(static_cast<double>(minLeafSize), 1e-6);
  if (bounds.isEmpty(0.0f) || count <= leafFaceLimit(level) || level > maxLevels ||
      diagonal2 < minSize * minSize) {
    SDTreeNode* leaf = newNode();
    *out = leaf;
    makeLeaf(leaf, records, count, level);
    return;
  }

  Vector middle = bounds.pmax * 0.5f + bounds.pmin * 0.5f;
  int lowCount[3] = {0, 0, 0};
  int highCount[3] = {0, 0, 0};
  records.startIteration();
  for (int i = 0; i < count; i++) {
    const Box& box = records.nextPointer()->box;
    for (int axis = 0; axis < 3; axis++) {
      if (box.pmin[axis] <= middle[axis]) lowCount[axis]++;
      if (box.pmax[axis] >= middle[axis]) highCount[axis]++;
    }
  }
  SDTreeSplit split = chooseSplit(cell, bounds, middle, lowCount, highCount, count);

  SDTreeNode* node = newNode();
  *out = node;
  if (split.axis < 0) {
    makeLeaf(node, records, count, level);
    return;
  }
  int axis = split.axis;
  if (count * (7.0 - 4.0 * level / maxLevels) / 3.0 <= lowCount[axis] + highCount[axis]) {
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

  SDTreeBuildSlot* slot = threadedBuild_ && count > settings_.handOffMinFaces ? claimSlot() : nullptr;
  SlotClaim claim(*this, slot);
  if (slot) {
    slot->cell = upperCell;
    slot->out = &node->children[1];
    slot->level = childLevel;
    slot->depth = depth + 1;
  }
  Sequence<FaceBuildRecord>& upper = slot ? slot->records : upperStore;

  int lowerCount = 0;
  int upperCount = 0;
  records.startIteration();
  SequenceIterator<FaceBuildRecord> writer;
  writer.start(records.first);
  for (int i = 0; i < count; i++) {
    // A copy: the writer may overwrite the record it was read from.
    FaceBuildRecord record = *records.nextPointer();
    if (record.box.pmax[axis] <= position) {
      *writer.nextPointer() = record;
      lowerCount++;
    } else if (record.box.pmin[axis] >= position) {
      *upper.newElement() = record;
      upperCount++;
    } else {
      Box below, above;
      splitFaceBox(*record.face, axis, position, below, above);
      clip(below, record.box);
      clip(above, record.box);
      int parts = 0;
      if (above.pmin[axis] <= above.pmax[axis]) {
        *upper.newElement() = FaceBuildRecord{record.face, above};
        upperCount++;
        parts++;
      }
      if (below.pmin[axis] <= below.pmax[axis]) {
        *writer.nextPointer() = FaceBuildRecord{record.face, below};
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

SDTreeSplit SDTree::chooseSplit(const Box& cell, const Box& bounds, const Vector& middle,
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

void SDTree::splitFaceBox(const StaticTriangle& face, int axis, float position, Box& below, Box& above) {
  below.init();
  above.init();
  const Vector* corner = face.p;
  float distance[3];
  for (int i = 0; i < 3; i++) {
    distance[i] = corner[i][axis] - position;
    if (distance[i] >= 0.0f) above += corner[i];
    if (distance[i] <= 0.0f) below += corner[i];
  }
  for (int start = 0; start < 3; start++) {
    int end = (start + 1) % 3;
    if (static_cast<double>(distance[start]) * distance[end] >= 0.0) continue;
    float t = std::clamp(-distance[start] / (corner[end][axis] - corner[start][axis]), 0.0f, 1.0f);
    Vector point = corner[start] + (corner[end] - corner[start]) * t;
    point[axis] = position;
    above += point;
    below += point;
  }
}

SDTreeNode* SDTree::newNode() {
  SDTreeNode* node = nodes.newElementLocked();
  node->flags = 0;
  node->split = 0.0f;
  node->children[0] = nullptr;
  node->children[1] = nullptr;
  return node;
}

void SDTree::makeLeaf(SDTreeNode* node, Sequence<FaceBuildRecord>& records, int count, int level) {
  StaticTriangle** entries;
  {
    Locked locked(leaves.lock);
    entries = leaves.newRun(count + 1);
  }
  records.startIteration();
  for (int i = 0; i < count; i++) entries[i] = records.nextPointer()->face;
  std::sort(entries, entries + count, std::less<StaticTriangle*>());
  entries[count] = endMarker_;
  node->flags = SDTreeNode::kLeaf;
  node->leaf.count = count;
  node->leaf.faces = entries;
  statistics_.addLeaf(level);
}

bool SDTree::stopped(ProgressCallback* progress) const {
  return failed_.load(std::memory_order_relaxed) || (progress && progress->getAbort());
}

SDTreeBuildSlot* SDTree::claimSlot() {
  jobLock_.spinEnter();
  int pending = pendingJobs_;
  jobLock_.leave();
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

void SDTree::queueSlot(SDTreeBuildSlot& slot) {
  slotLock_.spinEnter();
  jobLock_.spinEnter();
  slot.busy = 1;
  pendingJobs_++;
  jobLock_.leave();
  slotLock_.leave();
  try {
    threadManager_->queueCallback(&slot, nullptr);
  } catch (...) {
    unqueueSlot(slot);
    throw;
  }
}

void SDTree::unqueueSlot(SDTreeBuildSlot& slot) {
  slot.records.clear();
  finishJob(slot);
}

void SDTree::releaseSlot(SDTreeBuildSlot& slot) {
  slot.records.clear();
  slotLock_.spinEnter();
  slot.busy = 0;
  slotLock_.leave();
}

void SDTree::finishJob(SDTreeBuildSlot& slot) {
  slotLock_.spinEnter();
  slot.busy = 0;
  jobLock_.spinEnter();
  if (--pendingJobs_ == 0) SetEvent(doneEvent_);
  jobLock_.leave();
  slotLock_.leave();
}

void SDTree::recordJobFailure(const char* text, std::exception_ptr failure) {
  jobLock_.spinEnter();
  if (!failed_.load(std::memory_order_relaxed)) {
    if (text) {
      std::strncpy(failureText_, text, sizeof(failureText_) - 1);
      failureText_[sizeof(failureText_) - 1] = '\0';
    } else {
      failure_ = failure;
    }
    failed_.store(1, std::memory_order_relaxed);
  }
  jobLock_.leave();
}

void SDTree::rethrowJobFailure() {
  if (!failed_.load(std::memory_order_relaxed)) return;
  if (failure_) std::rethrow_exception(failure_);
  std::strcpy(rethrownText, failureText_);
  throw static_cast<const char*>(rethrownText);
}

void SDTree::discardBuild() {
  root = nullptr;
  nodes.freeMem();
  leaves.freeMem();
  statistics_.reset();
  for (int i = 0; i < slotCount_; i++) {
    slots_[i].records.clear();
    slots_[i].busy = 0;
  }
}

void SDTree::restoreCorners() {
  faces.startIteration();
  for (int i = 0; i < edgeFormCount_; i++) {
    StaticTriangle* face = faces.nextPointer();
    face->p[1] += face->p[0];
    face->p[2] += face->p[0];
  }
  edgeFormCount_ = 0;
}

void SDTree::prepareFaces() {
  faces.startIteration();
  while (StaticTriangle* face = faces.nextPointer()) {
    face->p[1] -= face->p[0];
    face->p[2] -= face->p[0];
  }
  edgeFormCount_ = faces.count;
}
