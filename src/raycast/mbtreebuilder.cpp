/*
 * Builds a kd-tree over x, y, z and time whose planes move with the mean velocity of a node's
 * records. buildTree turns the faces into records, forms the root cell and starts buildNode, on
 * the calling thread or through jobs. buildNode measures its records in the node's velocity frame,
 * then makes a leaf or picks the cheapest plane, sorts the records to its sides and recurses.
 * Straddling records go through splitFace, which clips the whole face afresh. Jobs share the node
 * and leaf stores, hence the locks, and records are reordered in place, so a caller's order is
 * lost.
 */
#include "raycast/mbtreebase.h"

#include "foundation/winthreadmanager.h"
#include "raycast/buildrandom.h"
#include "raycast/cellwidening.h"
#include "raycast/distinctfaces.h"
#include "raycast/leaflimit.h"
#include "raycast/movingtriangle.h"
#include "raycast/samecorners.h"
#include "sobrane/progresscallback.h"

#include <algorithm>
#include <initializer_list>

using KUtils::ProgressCallback;
using KUtils::ThreadManager;
using KUtils::Vector;

namespace {

// The split of a node: a dimension of -1 means none.
struct MBTreeSplit {
  int dimension;
  float position;
  bool candidate;  // at the jittered candidate, which raises the level
};

// A face's corners at the start and at the end of its interval [t0, t1].
struct FaceMotion {
  Vector start[3];
  Vector end[3];
  float t0, t1;
};

// Grows lower and upper by the segment from a to b: each end on the side of the plane it lies on
// (both when on it), and the point where the segment crosses the plane on both. The space axes
// are measured in the frame that moves with w, time as it is.
void clipSegment(const MovingPoint& a, const MovingPoint& b, int axis, float position, const Vector& w,
                 VelocityBox& lower, VelocityBox& upper) {
  // The coordinate in the moving frame: with w = 2, a point at 3 at time 0.5 lies at 3 - 2 * 0.5 =
  // 2.
  double da, db;
  if (axis < 3) {
    da = a.p[axis] - static_cast<double>(w[axis]) * a.t;
    db = b.p[axis] - static_cast<double>(w[axis]) * b.t;
  } else {
    da = a.t;
    db = b.t;
  }
  if (da <= position) lower.addPoint(a);
  if (db <= position) lower.addPoint(b);
  if (da >= position) upper.addPoint(a);
  if (db >= position) upper.addPoint(b);
  if ((da < position && position < db) || (db < position && position < da)) {
    // The strict test above rules out a zero divisor. With da = 1, db = 5 and the plane at 2, s is
    // 0.25, and the crossing's time is a quarter of the way too.
    double s = std::clamp((position - da) / (db - da), 0.0, 1.0);
    MovingPoint crossing;
    for (int k = 0; k < 3; k++) crossing.p[k] = a.p[k] + (b.p[k] - a.p[k]) * s;
    crossing.t = a.t + (b.t - a.t) * s;
    lower.addPoint(crossing);
    upper.addPoint(crossing);
  }
}

}  // namespace

template <class Primitive>
MBTreeBase<Primitive>::MBTreeBase(const MBTreeSettings& settings, float minLeafFloor, bool boundCopies)
    : faces(settings.blockSize), nodes(settings.blockSize), leaves(settings.blockSize), settings_(settings),
      minLeafFloor_(minLeafFloor), boundCopies_(boundCopies) {}

template <class Primitive>
int MBTreeBase<Primitive>::leafFaceLimit(int level) const {
  // With maxLevels 60 and faceLevelCoeff 2 the limit is 3 at level 1, 59 at level 29, 61 at level
  // 30 and 125 at level 31, where the extra factor has reached 2.
  return leafLimit(level, maxLevels, faceLevelCoeff);
}

template <class Primitive>
void MBTreeBase<Primitive>::freeStores() {
  faces.freeMem();
  nodes.freeMem();
  leaves.freeMem();
  root = nullptr;
  rootCell = VelocityBox();
}

template <class Primitive>
typename MBTreeBase<Primitive>::Record MBTreeBase<Primitive>::faceRecord(Primitive& face) const {
  Vector start[3], end[3];
  float t0, t1;
  faceMotion(face, start, end, t0, t1);
  float span = t1 - t0;
  // Summed over the three corners, so dividing by 3 * span gives their mean velocity: corners that
  // each move by 2 during half a unit of time give 6 / 1.5 = 4.
  Vector travel = (end[2] - start[2]) + (end[1] - start[1]) + (end[0] - start[0]);
  Record record;
  record.face = &face;
  // A face without duration stands still.
  record.box.v = span != 0.0f ? travel / (3.0f * span) : Vector(0.0f, 0.0f, 0.0f);
  float ta = std::max(t0, 0.0f);
  float tb = std::min(t1, 1.0f);
  for (float t : {ta, tb})
    for (int k = 0; k < 3; k++) record.box.addPoint(movingCorner(start[k], end[k], t0, t1, t));
  // The time range as computed, even when the interval misses [0, 1].
  record.box.tmin = ta;
  record.box.tmax = tb;
  return record;
}

template <class Primitive>
bool MBTreeBase<Primitive>::buildTree(ProgressCallback* progress, ThreadManager* threads) {
  nodes.freeMem();
  leaves.freeMem();
  root = nullptr;
  rootCell = VelocityBox();
  statistics_.reset();
  if (faces.count == 0) return false;
  if (progress) {
    progress->setProgress(0);
    progress->setTotal(faces.count);
  }

  // The slots follow each build's thread count, so that a build never hands work to a slot that
  // an earlier, smaller build did not make.
  int slotCount = multithreaded ? (settings_.buildSlots > 0 ? settings_.buildSlots : std::max(getNumProcessors(), 1)) : 1;
  this->threadManager_ = threads;
  if (progress) progress->logMessage(0, kBuildTraceLevel, "Creating and initializing %i thread(s).\n", slotCount);
  prepareSlots(slotCount, progress);
  this->resetFailure();
  int faceCount = faces.count;
  unsigned bytes = static_cast<unsigned>(faceCount) * 48u;
  if (progress)
    progress->logMessage(0, kBuildTraceLevel, "Allocating memory for build data of %i faces (%i bytes, %.1f MB).\n",
                         faceCount, static_cast<int>(bytes), bytes * (1.0 / 1048576.0));

  Slot& first = this->slots_[0];
  first.busy = 1;
  if (progress) progress->logMessage(0, kBuildTraceLevel, "Initializing face build data.\n");
  try {
    faces.startIteration();
    while (Primitive* face = faces.nextPointer()) {
      Record* record = first.records.newElement();
      *record = faceRecord(*face);
      rootCell.grow(record->box.relativeTo(Vector(0.0f, 0.0f, 0.0f)));
    }
    rootCell.v = Vector(0.0f, 0.0f, 0.0f);
    for (int axis = 0; axis < 3; axis++) {
      // Each bound moves by a step of its own magnitude: 8 is 0.5 * 2^4 and moves by 2^-9, while 0
      // still moves by 2^-13. The time range stays as it is.
      rootCell.lo[axis] -= thirteenthBit(rootCell.lo[axis]);
      rootCell.hi[axis] += thirteenthBit(rootCell.hi[axis]);
    }

    if (progress) progress->startTimer();
    first.cell = rootCell;
    first.out = &root;
    first.level = 1;
    first.depth = 1;
    first.duplication = 1.0;
    if (threads) {
      this->runBuildJobs(first, progress, leaves.lock, leaves.count);
    } else {
      buildNode(&root, rootCell, first.records, first.records.count, 1, progress, first.records, 1);
      this->releaseSlot(first);
    }
  } catch (...) {
    discardBuild();
    throw;
  }
  if (progress) progress->stopTimer();
  leafEntryFactor = leafEntryWidening();
  leafExitFactor = leafExitWidening();
  return true;
}

template <class Primitive>
void MBTreeBase<Primitive>::prepareSlots(int count, ProgressCallback* progress) {
  if (count != this->slotCount_) this->makeSlots(count, [this](Slot& slot) { slot.tree = this; });
  // A slot keeps the callback of the build that queues it, never one of an earlier build.
  for (int i = 0; i < this->slotCount_; i++) this->slots_[i].progress = progress;
}

template <class Primitive>
void MBTreeBase<Primitive>::discardBuild() {
  root = nullptr;
  nodes.freeMem();
  leaves.freeMem();
  statistics_.reset();
  this->resetSlots();
}

template <class Primitive>
void MBTreeBase<Primitive>::buildNode(Node** out, const VelocityBox& cell, Sequence<Record>& records, int count,
                                      int level, ProgressCallback* progress, Sequence<Record>& stack, int depth,
                                      double duplication) {
  if (count < 1 || this->stopped(progress)) {
    *out = nullptr;
    return;
  }
  statistics_.noteDepth(depth);

  double sum[3] = {0.0, 0.0, 0.0};
  records.startIteration();
  for (int i = 0; i < count; i++) {
    const Vector& v = records.nextPointer()->box.v;
    for (int axis = 0; axis < 3; axis++) sum[axis] += v[axis];
  }
  Vector m(static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count), static_cast<float>(sum[2] / count));

  VelocityBox bounds;
  bounds.v = m;
  records.startIteration();
  for (int i = 0; i < count; i++) bounds.grow(records.nextPointer()->box.relativeTo(m));
  float extent[4];
  for (int d = 0; d < 4; d++) extent[d] = bounds.getMax(d) - bounds.getMin(d);

  VelocityBox c = cell.relativeTo(m);
  for (int axis = 0; axis < 3; axis++) {
    bounds.lo[axis] = std::max(bounds.lo[axis], c.lo[axis]);
    bounds.hi[axis] = std::min(bounds.hi[axis], c.hi[axis]);
  }
  double size[4];
  for (int d = 0; d < 4; d++) size[d] = static_cast<double>(c.getMax(d)) - c.getMin(d);

  double minSize = std::max(static_cast<double>(minLeafSize), static_cast<double>(minLeafFloor_));
  double diagonal2 = size[0] * size[0] + size[1] * size[1] + size[2] * size[2];
  const bool overCopied = boundCopies_ && settings_.copyLimit.reached(count, duplication);
  // depth grows at every split but level only at candidate ones, so depth is what ends the
  // recursion and keeps the tree within the traversals' fixed stack. The face test is strict: a
  // limit of 3 makes a leaf of 2 records, not of 3.
  if (depth > std::min(maxLevels, kMBTreeMaxDepth - 1) || count < leafFaceLimit(level) ||
      diagonal2 < minSize * minSize || overCopied) {
    Node* leaf = newNode(m);
    *out = leaf;
    makeLeaf(leaf, records, count, level);
    return;
  }

  BuildRandom random(depth);
  float candidate[4];
  for (int d = 0; d < 4; d++) {
    // r lies in [0.49995, 0.50005), so bounds of 0 to 10 put the candidate between 4.9995 and
    // 5.0005.
    double r = (random.next() - 0.5) * 0.0001 + 0.5;
    candidate[d] = static_cast<float>(bounds.getMin(d) * (1.0 - r) + bounds.getMax(d) * r);
  }
  int lowCount[4] = {0, 0, 0, 0};
  int highCount[4] = {0, 0, 0, 0};
  records.startIteration();
  for (int i = 0; i < count; i++) {
    VelocityBox framed = records.nextPointer()->box.relativeTo(m);
    for (int d = 0; d < 4; d++) {
      // A record that straddles or touches the plane counts on both sides, so the two counts
      // together exceed count by the records listed twice.
      lowCount[d] += static_cast<int>(framed.getMin(d) <= candidate[d]);
      highCount[d] += static_cast<int>(framed.getMax(d) >= candidate[d]);
    }
  }

  MBTreeSplit best{-1, 0.0f, false};
  double bestCost = static_cast<double>(1e36f);
  for (int d = 0; d < 4; d++) {
    if (extent[d] < 1e-6f) continue;
    double a = size[(d + 1) % 4], b = size[(d + 2) % 4], e = size[(d + 3) % 4];
    // Half the boundary measure of a four-dimensional cell of width w in dimension d.
    auto halfMeasure = [a, b, e](double w) { return a * b * e + w * (a * b + a * e + b * e); };
    double cellMin = c.getMin(d);
    double cellMax = c.getMax(d);
    // A plane at the edge of the records cuts off empty space, so just one side costs anything.
    // With other sizes of 1 and a cell from 0 to 10, half the measure is 1 + 3w: records starting
    // at 4 cost 19 each instead of the whole cell's 31.
    if (bounds.getMin(d) > c.getMin(d)) {
      double cost = count * halfMeasure(cellMax - bounds.getMin(d));
      if (cost < bestCost) {
        bestCost = cost;
        best = MBTreeSplit{d, bounds.getMin(d), false};
      }
    }
    if (bounds.getMax(d) < c.getMax(d)) {
      double cost = count * halfMeasure(bounds.getMax(d) - cellMin);
      if (cost < bestCost) {
        bestCost = cost;
        best = MBTreeSplit{d, bounds.getMax(d), false};
      }
    }
    double cost = lowCount[d] * halfMeasure(candidate[d] - cellMin) + highCount[d] * halfMeasure(cellMax - candidate[d]);
    // The <= lets the candidate win a tie against an empty-space cut and, between dimensions,
    // against an earlier candidate.
    if (cost <= bestCost) {
      bestCost = cost;
      best = MBTreeSplit{d, candidate[d], true};
    }
  }

  Node* node = newNode(m);
  *out = node;
  // For 100 records at level 30 of 60 the bound below is 100 * (7 - 2) / 3, about 166.7, so 167
  // listings over both sides make a leaf. It tightens with the level, down to count itself at
  // maxLevels. The counts are the candidate's even when an empty-space cut won.
  int d = best.dimension;
  // A split that leaves one child every record, over copies of fewer faces than a leaf may hold,
  // is no split: the node is the leaf that one copy of each face would make.
  if (d < 0 || lowCount[d] + highCount[d] >= count * (7.0 - 4.0 * level / maxLevels) / 3.0 ||
      (best.candidate && (lowCount[d] == count || highCount[d] == count) &&
       facesAtMost(records, count, leafFaceLimit(level) - 1))) {
    makeLeaf(node, records, count, level);
    return;
  }

  float position = best.position;
  node->flags = d;
  node->split = position;
  VelocityBox lowerCell, upperCell;
  c.split(d, position, lowerCell, upperCell);
  // Cutting off empty space keeps the level, so it does not raise the children's leaf limit; their
  // depth still grows.
  int childLevel = best.candidate ? level + 1 : level;

  bool handOff = this->threadManager_ && count > settings_.handOffMinFaces && this->slotCount_ > 0;
  Slot* slot = this->claimSlotFor(handOff, upperCell, &node->children[1], childLevel, depth + 1);
  typename BuildJobs<Slot>::SlotClaim claim(*this, slot);
  Sequence<Record>& upper = slot ? slot->records : stack;

  int lowerCount = 0;
  int upperCount = 0;
  records.startIteration();
  SequenceIterator<Record> writer;
  // Lower records are compacted into the front of records while it is still being read. Each
  // record yields at most one lower record, so the writer never passes the reader.
  writer.start(records.first);
  // The progress total grows by the records that straddling ones add, once per node: the
  // threads of a build would otherwise queue for its lock on every straddling record.
  auto addToTotal = [&](int walked) { this->adjustTotal(progress, lowerCount + upperCount - walked); };
  for (int i = 0; i < count; i++) {
    // A copy: the writer may overwrite the record it was read from.
    Record record = *records.nextPointer();
    VelocityBox framed = record.box.relativeTo(m);
    if (framed.getMax(d) <= position) {
      *writer.nextPointer() = record;
      lowerCount++;
    } else if (framed.getMin(d) >= position) {
      *upper.newElement() = record;
      upperCount++;
    } else {
      VelocityBox below, above;
      // splitFace reads its frames from the boxes it fills: the velocity of the results from
      // below, the plane's velocity and the time range from above.
      below.v = record.box.v;
      above.v = m;
      above.tmin = c.tmin;
      above.tmax = c.tmax;
      splitFace(*record.face, d, position, below, above);
      // The face was split whole, so cutting by the record's box keeps out what earlier planes
      // already took away.
      below.clip(record.box);
      above.clip(record.box);
      // An inverted range means that no part remains on that side, so a straddling record may add
      // two records, one or none.
      if (above.getMin(d) <= above.getMax(d)) {
        *upper.newElement() = Record{record.face, above};
        upperCount++;
      }
      if (below.getMin(d) <= below.getMax(d)) {
        *writer.nextPointer() = Record{record.face, below};
        lowerCount++;
      }
    }
    if (this->stopped(progress)) {
      addToTotal(i + 1);
      *out = nullptr;
      return;
    }
  }
  addToTotal(count);
  // 100 records parted into 60 and 70 under a duplication of 1 give 1.3, the same value for both
  // children.
  const double childDuplication = CopyLimit::ofChildren(duplication, count, lowerCount, upperCount);
  if (slot) slot->duplication = childDuplication;

  auto buildChild = [&](int child, int childCount) {
    buildNode(&node->children[child], child ? upperCell : lowerCell, records, childCount, childLevel, progress,
              stack, depth + 1, childDuplication);
  };
  if (!this->buildChildren(claim, records, stack, lowerCount, upperCount, progress, buildChild)) *out = nullptr;
}

template <class Primitive>
bool MBTreeBase<Primitive>::facesAtMost(Sequence<Record>& records, int count, int limit) const {
  auto same = [](const FaceMotion& a, const FaceMotion& b) {
    return a.t0 == b.t0 && a.t1 == b.t1 && sameCorners(a.start, a.end, b.start, b.end);
  };
  DistinctFaces<FaceMotion, decltype(same)> faces(limit, same);
  records.startIteration();
  for (int i = 0; i < count; i++) {
    FaceMotion motion;
    // Reads the whole face, not the record's clipped box, so two parts of one face count as one.
    // The walk ends at the first face past limit, so at most limit + 1 faces are kept for
    // comparing.
    faceMotion(*records.nextPointer()->face, motion.start, motion.end, motion.t0, motion.t1);
    if (!faces.add(motion)) return false;
  }
  return true;
}

template <class Primitive>
void MBTreeBase<Primitive>::splitFace(const Primitive& face, int axis, float position, VelocityBox& lower,
                                      VelocityBox& upper) const {
  Vector start[3], end[3];
  float t0, t1;
  faceMotion(face, start, end, t0, t1);
  // lower and upper are inputs up to here: their velocities and the time range must be read before
  // both boxes are emptied below.
  Vector w = upper.v;
  float ts = std::max(upper.tmin, t0);
  float te = std::min(upper.tmax, t1);
  Vector frame = lower.v;
  lower = VelocityBox();
  lower.v = frame;
  upper = lower;
  MovingPoint atStart[3], atEnd[3];
  for (int k = 0; k < 3; k++) {
    atStart[k] = movingCorner(start[k], end[k], t0, t1, ts);
    atEnd[k] = movingCorner(start[k], end[k], t0, t1, te);
  }
  // Nine segments outline the moving triangle: three edges at ts, three at te and the three corner
  // paths between them. A side that receives no point stays empty.
  for (int k = 0; k < 3; k++) {
    int next = (k + 1) % 3;
    clipSegment(atStart[k], atStart[next], axis, position, w, lower, upper);
    clipSegment(atEnd[k], atEnd[next], axis, position, w, lower, upper);
    clipSegment(atStart[k], atEnd[k], axis, position, w, lower, upper);
  }
}

template <class Primitive>
typename MBTreeBase<Primitive>::Node* MBTreeBase<Primitive>::newNode(const Vector& velocity) {
  // Jobs add nodes at the same time, so the store's lock is needed. Children start as null, which
  // an aborted build may leave in place.
  Node* node = nodes.newElementLocked();
  node->flags = 0;
  node->split = 0.0f;
  node->velocity = velocity;
  node->children[0] = nullptr;
  node->children[1] = nullptr;
  return node;
}

template <class Primitive>
void MBTreeBase<Primitive>::makeLeaf(Node* node, Sequence<Record>& records, int count, int level) {
  Primitive** entries;
  {
    // Only reserving the run needs the lock. The entries are written outside it, as the run
    // belongs to this leaf alone.
    CriticalSectionLock locked(leaves.lock);
    entries = leaves.newRun(count);
  }
  records.startIteration();
  for (int i = 0; i < count; i++) entries[i] = records.nextPointer()->face;
  node->flags = Node::kLeaf;
  node->leaf.count = count;
  node->leaf.faces = entries;
  statistics_.addLeaf(level);
}

// The ray server's tree and the per-mesh trees.
template class MBTreeBase<MovingTriangle>;
// The member definitions are in this source file, so a tree over another primitive needs its own
// instantiation here.
template class MBTreeBase<int>;
