#include "raycast/sdtreebase.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include <immintrin.h>

#include "foundation/debugoutput.h"
#include "foundation/parallelranges.h"
#include "foundation/sequenceruns.h"
#include "foundation/winthreadmanager.h"
#include "raycast/bakeuvtriangle.h"
#include "raycast/distinctfaces.h"
#include "raycast/floatbounds.h"
#include "raycast/leaflimit.h"
#include "raycast/samecorners.h"
#include "raycast/statictriangle.h"
#include "sobrane/progresscallback.h"
#include "sobrane/threadmanager.h"

using KUtils::Box;
using KUtils::ProgressCallback;
using KUtils::ThreadManager;
using KUtils::Vector;

namespace {

// The leaf face limits of the levels below kTabledLevels for the default tree parameters.
constexpr int kTabledLevels = 64;
const std::array<int, kTabledLevels> defaultLeafLimits = [] {
  std::array<int, kTabledLevels> limits{};
  for (int level = 0; level < kTabledLevels; level++)
    limits[static_cast<size_t>(level)] = leafLimit(level, SDTreeBase<int>::kDefaultMaxLevels,
                                                   SDTreeBase<int>::kDefaultFaceLevelCoeff);
  return limits;
}();

// Nodes that a job of a threaded build takes from the store at once: about a kilobyte, so that
// nodes of different jobs seldom share a cache line.
constexpr int kNodesAhead = 40;
// Leaf entries that such a job takes at once when its spare ones do not hold a leaf's: 4 KiB, a
// few dozen leaves.
constexpr int kEntriesAhead = 512;

// Nodes whose growth of the progress total a job of a threaded build adds at once: the jobs would
// otherwise take the total's cache line from each other at every node.
constexpr int kHeldNodes = 64;


// Per component std::min and std::max, which keep the first operand where the second is NaN.
Vector lower(const Vector& a, const Vector& b) {
  return Vector(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}

Vector upper(const Vector& a, const Vector& b) {
  return Vector(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

// Grows box by a point or a box, ignoring NaN coordinates as Box's own growth does, without a
// branch per coordinate. Inlined: the split of a straddling face grows its parts up to ten times.
[[gnu::always_inline]] inline void grow(Box& box, const Vector& point) {
  box.pmin = lower(box.pmin, point);
  box.pmax = upper(box.pmax, point);
}

[[gnu::always_inline]] inline void grow(Box& box, const Box& other) {
  box.pmin = lower(box.pmin, other.pmin);
  box.pmax = upper(box.pmax, other.pmax);
}

// lower and upper for boxes met in reverse: of equal coordinates (0 and -0) the one met last
// wins, as the first would in a walk the other way.
Vector lowerOfLast(const Vector& a, const Vector& b) {
  return Vector(b.x <= a.x ? b.x : a.x, b.y <= a.y ? b.y : a.y, b.z <= a.z ? b.z : a.z);
}

Vector upperOfLast(const Vector& a, const Vector& b) {
  return Vector(a.x <= b.x ? b.x : a.x, a.y <= b.y ? b.y : a.y, a.z <= b.z ? b.z : a.z);
}

// grow for boxes met in order, or in reverse when reversed.
void grow(Box& box, const Box& other, bool reversed) {
  if (reversed) {
    box.pmin = lowerOfLast(box.pmin, other.pmin);
    box.pmax = upperOfLast(box.pmax, other.pmax);
  } else {
    grow(box, other);
  }
}

// Intersects box with bounds: larger minima, smaller maxima.
[[gnu::always_inline]] inline void clip(Box& box, const Box& bounds) {
  box.pmin = upper(box.pmin, bounds.pmin);
  box.pmax = lower(box.pmax, bounds.pmax);
}

// The member of a Vector that holds the coordinate on axis, so that a loop can read it without a
// branch on the axis.
float Vector::*coordinateOn(int axis) { return axis == 0 ? &Vector::x : axis == 1 ? &Vector::y : &Vector::z; }

// Calls visit on each of the first count records of records, in order, walking the blocks
// directly; answers how many there were, fewer when the Sequence ends first.
template <class Record, class Visit>
int visitRecords(Sequence<Record>& records, int count, Visit visit) {
  int visited = 0;
  for (_SequenceBlock<Record>* block = records.first; block && visited < count; block = block->next) {
    int n = std::min(block->used, count - visited);
    Record* elements = block->elements;
    for (int i = 0; i < n; i++) visit(elements[i]);
    visited += n;
  }
  return visited;
}

// Adds the runs of the first count elements of sequence to runs, block by block; answers how
// many there were, fewer when the Sequence ends first.
template <class T>
int leadingRuns(Sequence<T>& sequence, int count, SequenceRuns<T>& runs) {
  int found = 0;
  for (_SequenceBlock<T>* block = sequence.first; block && found < count; block = block->next) {
    int n = std::min(block->used, count - found);
    runs.add(block->elements, n);
    found += n;
  }
  return found;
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

// A box grown as grow grows it, on SSE lanes: the minima in lanes 0-2 of low and the maxima in
// lanes 1-3 of high, where two unaligned loads of a box's six floats put them; the other lanes
// are not used.
class LaneBounds {
public:
  static_assert(sizeof(Box) == 6 * sizeof(float), "a box is its six coordinates");

  // By other, in order, or in reverse when reversed: of equal coordinates the one met last wins.
  void grow(const Box& other, bool reversed) {
    const float* coordinates = reinterpret_cast<const float*>(&other);
    const __m128 minima = _mm_loadu_ps(coordinates);
    const __m128 maxima = _mm_loadu_ps(coordinates + 2);
    if (reversed) {
      const __m128 lowerWins = _mm_cmple_ps(minima, low_);
      low_ = _mm_or_ps(_mm_and_ps(lowerWins, minima), _mm_andnot_ps(lowerWins, low_));
      const __m128 higherWins = _mm_cmple_ps(high_, maxima);
      high_ = _mm_or_ps(_mm_and_ps(higherWins, maxima), _mm_andnot_ps(higherWins, high_));
    } else {
      // minps and maxps answer their second operand unless the first is smaller or larger, as
      // std::min and std::max keep their first.
      low_ = _mm_min_ps(minima, low_);
      high_ = _mm_max_ps(maxima, high_);
    }
  }

  Box box() const {
    float low[4];
    float high[4];
    _mm_storeu_ps(low, low_);
    _mm_storeu_ps(high, high_);
    return Box(Vector(low[0], low[1], low[2]), Vector(high[1], high[2], high[3]));
  }

private:
  __m128 low_ = _mm_set1_ps(1e20f);
  __m128 high_ = _mm_set1_ps(-1e20f);
};

// Where splitWalk puts the records. The lower records go over the records already read, from the
// front: low is the next place and lowRoom the places left in its block. The upper records go to
// room taken in upper's current block and counted there in bulk: up is the next free element,
// upRoom the free ones from it on, upWritten those not counted yet. The upper bounds are grown in
// reverse when reversed.
template <class Record, bool reversed>
struct SplitWriter {
  SplitWriter(Record* low, int lowRoom) : low(low), lowRoom(lowRoom) {}

  void toLower(const Record& record) {
    lowerBounds.grow(record.box, false);
    *low++ = record;
    lowRoom--;
    lowerCount++;
  }
  // With upRoom left.
  void toUpperRoom(const Record& record) {
    upperBounds.grow(record.box, reversed);
    *up++ = record;
    upRoom--;
    upWritten++;
    upperCount++;
  }

  Record* low;
  int lowRoom;
  int lowerCount = 0;
  LaneBounds lowerBounds;
  Record* up = nullptr;
  int upRoom = 0;
  int upWritten = 0;
  int upperCount = 0;
  LaneBounds upperBounds;
};

// Hands a record that lies wholly on one side of the plane to lower or upper where it lies, so that
// no load waits on a copy still being stored; false for a record that straddles the plane.
template <class Record, class Lower, class Upper>
[[gnu::always_inline]] inline bool handOnWhole(const Record& record, float Vector::*onAxis, float position,
                                               Lower& lower, Upper& upper) {
  if (record.box.pmax.*onAxis <= position) {
    lower(record);
    return true;
  }
  if (record.box.pmin.*onAxis >= position) {
    upper(record);
    return true;
  }
  return false;
}

// A box grown by points on SSE lanes 0-2, as grow grows a Box: minps and maxps answer their
// second operand (the box) unless the first (the point) is smaller or larger, so a point's NaN
// coordinates leave the box as it is.
class PointLanesBounds {
public:
  void grow(__m128 point) {
    low_ = _mm_min_ps(point, low_);
    high_ = _mm_max_ps(point, high_);
  }

  Box box() const {
    float low[4];
    float high[4];
    _mm_storeu_ps(low, low_);
    _mm_storeu_ps(high, high_);
    return Box(Vector(low[0], low[1], low[2]), Vector(high[0], high[1], high[2]));
  }

private:
  __m128 low_ = _mm_set1_ps(1e20f);
  __m128 high_ = _mm_set1_ps(-1e20f);
};

// mask ? a : b, lane by lane.
[[gnu::always_inline]] inline __m128 blendLanes(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// mask ? point : a point of NaN, which growing leaves out.
[[gnu::always_inline]] inline __m128 pointWhere(__m128 mask, __m128 point) {
  return blendLanes(mask, point, _mm_set1_ps(std::numeric_limits<float>::quiet_NaN()));
}

// SDTreeBase::splitFaceBox, which the walks over the records inline from here: a member of the
// instantiated tree classes would be called through the library's symbol table. On lanes, without
// a branch on which way a corner lies or a crossing rounds, which a branch would mispredict half
// the time; only the loop over the crossing edges depends on the data.
[[gnu::always_inline]] inline void splitCorners(const Vector corners[3], int axis, float position, Box& below,
                                                Box& above) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 onAxis = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(axis)));
  const __m128 plane = _mm_set1_ps(position);
  PointLanesBounds lower, upper;
  float distance[3];
  __m128d cornerXY[3];
  __m128d cornerZW[3];
  for (int i = 0; i < 3; i++) {
    const __m128 corner = _mm_setr_ps(corners[i].x, corners[i].y, corners[i].z, 0.0f);
    distance[i] = corners[i][axis] - position;
    const __m128 side = _mm_set1_ps(distance[i]);
    upper.grow(pointWhere(_mm_cmpge_ps(side, zero), corner));
    lower.grow(pointWhere(_mm_cmple_ps(side, zero), corner));
    cornerXY[i] = _mm_cvtps_pd(corner);
    cornerZW[i] = _mm_cvtps_pd(_mm_movehl_ps(corner, corner));
  }
  // The edges that cross the plane (or meet a NaN distance), in order.
  unsigned crossing = 0;
  for (int start = 0; start < 3; start++)
    if (!(static_cast<double>(distance[start]) * distance[(start + 1) % 3] >= 0.0)) crossing |= 1u << start;
  for (; crossing != 0; crossing &= crossing - 1) {
    const int start = __builtin_ctz(crossing);
    const int end = (start + 1) % 3;
    // The crossing in double precision, held between the floats around it: a crossing rounded to
    // the nearest float may fall inside the face's part, and a later split of the box would then
    // drop the face from a cell it reaches. The clamp is std::clamp's: maxsd and minsd answer
    // their second operand unless the first is larger or smaller.
    const double a = corners[start][axis];
    const double b = corners[end][axis];
    __m128d t = _mm_set_sd((static_cast<double>(position) - a) / (b - a));
    t = _mm_min_sd(_mm_set_sd(1.0), _mm_max_sd(_mm_setzero_pd(), t));
    t = _mm_unpacklo_pd(t, t);
    const __m128d xy = _mm_add_pd(cornerXY[start], _mm_mul_pd(_mm_sub_pd(cornerXY[end], cornerXY[start]), t));
    const __m128d zw = _mm_add_pd(cornerZW[start], _mm_mul_pd(_mm_sub_pd(cornerZW[end], cornerZW[start]), t));
    const __m128 low = blendLanes(onAxis, plane, floatsAtOrBelow(xy, zw));
    const __m128 high = blendLanes(onAxis, plane, floatsAtOrAbove(xy, zw));
    upper.grow(low);
    upper.grow(high);
    lower.grow(low);
    lower.grow(high);
  }
  below = lower.box();
  above = upper.box();
}

// The sides of the plane that a record's parts go to: kBelowSide, kAboveSide, or for a record
// that straddles the plane kStraddles with the sides whose clipped part (below, above) is not
// empty. corners(face, out) writes a face's corners.
constexpr int kBelowSide = 1;
constexpr int kAboveSide = 2;
constexpr int kStraddles = 4;

template <class Record, class Corners>
int splitSides(const Record& record, int axis, float position, Box& below, Box& above, const Corners& corners) {
  float Vector::*onAxis = coordinateOn(axis);
  if (record.box.pmax.*onAxis <= position) return kBelowSide;
  if (record.box.pmin.*onAxis >= position) return kAboveSide;
  Vector faceCorners[3];
  corners(*record.face, faceCorners);
  splitCorners(faceCorners, axis, position, below, above);
  clip(below, record.box);
  clip(above, record.box);
  int sides = kStraddles;
  if (above.pmin[axis] <= above.pmax[axis]) sides |= kAboveSide;
  if (below.pmin[axis] <= below.pmax[axis]) sides |= kBelowSide;
  return sides;
}

}  // namespace

template <class Primitive>
SDTreeBase<Primitive>::SDTreeBase(const SDTreeSettings& settings, bool perObject)
    : faces(settings.blockSize), nodes(settings.blockSize), leaves(settings.blockSize), settings_(settings),
      perObject_(perObject) {}

template <class Primitive>
int SDTreeBase<Primitive>::leafFaceLimit(int level) const {
  return leafLimit(level, maxLevels, faceLevelCoeff);
}

template <class Primitive>
int SDTreeBase<Primitive>::nodeLeafLimit(int level) const {
  if (level >= 0 && level < kTabledLevels && maxLevels == kDefaultMaxLevels && faceLevelCoeff == kDefaultFaceLevelCoeff)
    return defaultLeafLimits[static_cast<size_t>(level)];
  return leafFaceLimit(level);
}

template <class Primitive>
bool SDTreeBase<Primitive>::startBuild(ProgressCallback* progress, ThreadManager* threads) {
  nodes.freeMem();
  leaves.freeMem();
  statistics_.reset();
  madeNodes_.store(0, std::memory_order_relaxed);
  madeEntries_.store(0, std::memory_order_relaxed);
  root = nullptr;
  sceneBox.init();
  this->threadManager_ = threads;
  if (faces.count == 0) return false;
  if (progress) {
    progress->setProgress(0);
    progress->setTotal(faces.count);
  }
  threadedBuild_ = multithreaded && threads;
  this->resetFailure();
  return true;
}

template <class Primitive>
typename SDTreeBase<Primitive>::Slot& SDTreeBase<Primitive>::prepareSlots(ProgressCallback* progress) {
  if (this->slotCount_ == 0) {
    int count = settings_.buildSlots > 0 ? settings_.buildSlots : std::max(getNumProcessors(), 1);
    if (progress) progress->logMessage(0, kBuildTraceLevel, "Creating and initializing %i thread(s).\n", count);
    this->makeSlots(count, [this](Slot& slot) {
      slot.tree = this;
      slot.records.blockSize = settings_.blockSize;
    });
  }
  // A slot keeps the callback of the build that queues it, never one of an earlier build, and no
  // spare nodes of one.
  for (int i = 0; i < this->slotCount_; i++) this->slots_[i].progress = progress;
  slotSpares_.assign(static_cast<size_t>(this->slotCount_), Spares{});
  Slot& first = this->slots_[0];
  first.busy = 1;
  return first;
}

template <class Primitive>
void SDTreeBase<Primitive>::runJobs(ProgressCallback* progress, const Box* bounds) {
  Slot& first = this->slots_[0];
  first.cell = sceneBox;
  first.boundsKnown = bounds != nullptr;
  first.duplication = 1.0;
  if (bounds) first.bounds = *bounds;
  first.out = &root;
  first.level = 1;
  first.depth = 1;
  this->runBuildJobs(first, progress, leaves.lock, leaves.count);
}

template <class Primitive>
void SDTreeBase<Primitive>::makeFaceRecords(Sequence<Record>& store, ProgressCallback* progress) {
  if (progress) progress->logMessage(0, kBuildTraceLevel, "Initializing face build data.\n");
  if (const int parts = nodeParts(faces.count); parts > 1) {
    makeFaceRecordsShared(store, parts);
    return;
  }
  // A local cursor and box: the compiler keeps them in registers, which it cannot do for the
  // members while records are written.
  SequenceIterator<Primitive> cursor;
  cursor.start(faces.first);
  Box scene = sceneBox;
  for (int countdown = faces.count - 1; countdown >= 0; countdown--) {
    Primitive* face = cursor.nextPointer();
    Vector corners[3];
    faceCorners(*face, corners);
    Record* record = store.newElement();
    record->face = face;
    record->box.init();
    for (const Vector& corner : corners) grow(record->box, corner);
    grow(scene, record->box);
    if (countdown % 5000 == 0 && progress && progress->checkAbort()) break;
  }
  sceneBox = scene;
}

template <class Primitive>
void SDTreeBase<Primitive>::makeFaceRecordsShared(Sequence<Record>& store, int parts) {
  SequenceRuns<Primitive> faceRuns;
  const int count = leadingRuns(faces, faces.count, faceRuns);
  SequenceRuns<Record> made;
  store.appendElements(count, [&made](Record* run, int length) { made.add(run, length); });
  // Each piece's box, grown into the scene box in piece order, as one walk grows it.
  const int pieces = parts * kPiecesPerThread;
  std::vector<Box> pieceBounds(static_cast<size_t>(pieces));
  auto makePiece = [&](int piece, int begin, int stop) {
    typename SequenceRuns<Primitive>::Cursor face(faceRuns, begin);
    typename SequenceRuns<Record>::Cursor record(made, begin);
    // A local box: the pieces' boxes share cache lines.
    Box bounds = pieceBounds[piece];
    for (int i = begin; i < stop; i++) {
      Record* out = record.next();
      out->face = face.next();
      out->box.init();
      Vector corners[3];
      faceCorners(*out->face, corners);
      for (const Vector& corner : corners) grow(out->box, corner);
      grow(bounds, out->box);
    }
    pieceBounds[piece] = bounds;
  };
  runNumberedPieces(this->threadManager_, count, pieces, makePiece);
  for (const Box& piece : pieceBounds) grow(sceneBox, piece);
}

template <class Primitive>
SDTreeBase<Primitive>::Job::Job(SDTreeBase& tree, Spares* carried, ProgressCallback* progress)
    : tree(tree), carried(carried), spare(carried ? *carried : Spares{}), progress(progress),
      abortFlag(SDTreeBase::abortFlagOf(progress)), takesAhead(tree.threadedBuild_ && !tree.perObject_) {}

template <class Primitive>
SDTreeBase<Primitive>::Job::~Job() {
  if (heldNodes > 0) tree.adjustTotal(progress, heldTotal);
  tree.statistics_.noteDepth(maxDepth);
  tree.statistics_.addLeaves(leafCount, static_cast<int>(levelSum));
  tree.madeNodes_.fetch_add(nodeCount, std::memory_order_relaxed);
  tree.madeEntries_.fetch_add(entryCount, std::memory_order_relaxed);
  if (carried) *carried = spare;
}

template <class Primitive>
void SDTreeBase<Primitive>::Job::adjustTotal(int delta) {
  if (!progress || delta == 0) return;
  if (!tree.summingTotal()) {
    tree.adjustTotal(progress, delta);
    return;
  }
  heldTotal += delta;
  if (++heldNodes < kHeldNodes) return;
  tree.adjustTotal(progress, heldTotal);
  heldTotal = 0;
  heldNodes = 0;
}

template <class Primitive>
void SDTreeBase<Primitive>::buildNode(Node** out, const Box& cell, Sequence<Record>& records, int count,
                                      int level, ProgressCallback* progress, Sequence<Record>& upperStore,
                                      int depth, const Box* knownBounds, double duplication) {
  Job job(*this, nullptr, progress);
  buildSubtree(job, out, cell, records, count, level, upperStore, depth, knownBounds, duplication);
}

template <class Primitive>
void SDTreeBase<Primitive>::runSlot(Slot& slot) {
  Job job(*this, &slotSpares_[static_cast<size_t>(&slot - this->slots_.get())], slot.progress);
  buildSubtree(job, slot.out, slot.cell, slot.records, slot.records.count, slot.level, slot.records, slot.depth,
               slot.boundsKnown ? &slot.bounds : nullptr, slot.duplication);
}

template <class Primitive>
void SDTreeBase<Primitive>::settleStores() {
  nodes.truncateBlocks(madeNodes_.load(std::memory_order_relaxed));
  // Runs taken ahead leave gaps between the leaves, which no leaf reads.
  leaves.count = madeEntries_.load(std::memory_order_relaxed);
}

template <class Primitive>
void SDTreeBase<Primitive>::buildSubtree(Job& job, Node** out, const Box& cell, Sequence<Record>& records, int count,
                                         int level, Sequence<Record>& upperStore, int depth, const Box* knownBounds,
                                         double duplication) {
  job.maxDepth = std::max(job.maxDepth, perObject_ ? level : depth);
  if (count < 1 || job.stopped() || (!perObject_ && cell.isEmpty(0.0f))) {
    *out = nullptr;
    return;
  }

  const int parts = nodeParts(count);
  Box bounds;
  if (knownBounds) {
    bounds = *knownBounds;
  } else {
    int found = gatherBounds(records, count, parts, bounds);
    if (found < count) {
      debugPrintf("[SDTree] Error!\n");
      count = found;
    }
    if (count < 1) {
      *out = nullptr;
      return;
    }
  }
  Vector cellSize = cell.pmax - cell.pmin;
  double diagonal2 = static_cast<double>(cellSize.x) * cellSize.x +
                     static_cast<double>(cellSize.y) * cellSize.y +
                     static_cast<double>(cellSize.z) * cellSize.z;
  double minSize = std::max(static_cast<double>(minLeafSize), 1e-6);
  // The per-object trees apply the level limit to the depth.
  int limited = perObject_ ? depth : level;
  const bool overCopied = !perObject_ && settings_.copyLimit.reached(count, duplication);
  if (bounds.isEmpty(0.0f) || count <= nodeLeafLimit(level) || limited > maxLevels ||
      diagonal2 < minSize * minSize || overCopied) {
    Node* leaf = newNode(job);
    *out = leaf;
    makeLeaf(job, leaf, records, count, level);
    return;
  }

  Vector middle = perObject_ ? jitteredMiddle(bounds, depth) : bounds.pmax * 0.5f + bounds.pmin * 0.5f;
  int lowCount[3];
  int highCount[3];
  countSides(records, count, parts, middle, lowCount, highCount);
  SDTreeSplit split = chooseSplit(cell, bounds, middle, lowCount, highCount, count);

  Node* node = newNode(job);
  *out = node;
  if (split.axis < 0) {
    makeLeaf(job, node, records, count, level);
    return;
  }
  int axis = split.axis;
  const bool duplicates =
      !perObject_ && count * (7.0 - 4.0 * level / maxLevels) / 3.0 <= lowCount[axis] + highCount[axis];
  // A split that leaves one child every record, over copies of no more faces than a leaf may
  // hold, is no split: the node is the leaf that one copy of each face would make.
  if (duplicates ||
      (split.middle && (lowCount[axis] == count || highCount[axis] == count) &&
       facesAtMost(records, count, nodeLeafLimit(level)))) {
    makeLeaf(job, node, records, count, level);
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

  bool handOff = threadedBuild_ && count > settings_.handOffMinFaces;
  Slot* slot = this->claimSlotFor(handOff, upperCell, &node->children[1], childLevel, depth + 1);
  typename BuildJobs<Slot>::SlotClaim claim(*this, slot);
  Sequence<Record>& upper = slot ? slot->records : upperStore;

  // Without a slot the upper child's records come off the stack in reverse.
  const bool upperReversed = slot == nullptr;
  SplitResult parted;
  const bool walked = parts > 1 ? splitShared(job, records, count, parts, axis, position, upper, upperReversed, parted)
                                : splitWalk(job, records, count, axis, position, upper, upperReversed, parted);
  if (!walked || job.stopped()) {
    *out = nullptr;
    return;
  }
  const int lowerCount = parted.lowerCount;
  const int upperCount = parted.upperCount;
  const double childDuplication = CopyLimit::ofChildren(duplication, count, lowerCount, upperCount);
  if (slot) {
    slot->duplication = childDuplication;
    slot->bounds = parted.upperBounds;
    slot->boundsKnown = true;
  }
  // With the upper child handed to another job and no record waiting behind this node's, the
  // records past the lower child's are spent: the upper children below it reuse their memory
  // rather than fresh pages.
  if (slot && records.count == count) records.truncate(lowerCount);

  auto buildChild = [&](int child, int childCount) {
    buildSubtree(job, &node->children[child], child ? upperCell : lowerCell, records, childCount, childLevel,
                 upperStore, depth + 1, child ? &parted.upperBounds : &parted.lowerBounds, childDuplication);
  };
  if (!this->buildChildren(claim, records, upperStore, lowerCount, upperCount, job.progress, buildChild))
    *out = nullptr;
}

template <class Primitive>
int SDTreeBase<Primitive>::nodeParts(int count) const {
  if (!threadedBuild_ || count < settings_.sharedNodeMinRecords || faces.count < 1) return 1;
  const long long processors = std::max(getNumProcessors(), 1);
  return static_cast<int>(std::clamp(processors * count / faces.count, 1LL, processors));
}

template <class Primitive>
template <class State, class Visit>
int SDTreeBase<Primitive>::visitParts(Sequence<Record>& records, int count, std::vector<State>& states, Visit visit) {
  SequenceRuns<Record> runs;
  const int found = leadingRuns(records, count, runs);
  const int parts = static_cast<int>(states.size());
  auto visitPart = [&](int part, int begin, int stop) {
    typename SequenceRuns<Record>::Cursor cursor(runs, begin);
    // A local copy: the parts' states share cache lines.
    State state = states[part];
    for (int i = begin; i < stop; i++) visit(state, *cursor.next());
    states[part] = state;
  };
  runNumberedPieces(this->threadManager_, found, parts, visitPart);
  return found;
}

template <class Primitive>
int SDTreeBase<Primitive>::gatherBounds(Sequence<Record>& records, int count, int parts, Box& bounds) {
  auto add = [](Box& box, const Record& record) { grow(box, record.box); };
  if (parts == 1) return visitRecords(records, count, [&](const Record& record) { add(bounds, record); });
  // Each part's box, grown in part order: the first of equal coordinates wins, as in one walk.
  std::vector<Box> partBounds(static_cast<size_t>(parts) * kPiecesPerThread);
  int found = visitParts(records, count, partBounds, add);
  for (const Box& part : partBounds) grow(bounds, part);
  return found;
}

template <class Primitive>
bool SDTreeBase<Primitive>::facesAtMost(Sequence<Record>& records, int count, int limit) const {
  using Corners = std::array<Vector, 3>;
  auto same = [](const Corners& a, const Corners& b) { return sameCorners(a.data(), a.data(), b.data(), b.data()); };
  DistinctFaces<Corners, decltype(same)> faces(limit, same);
  visitRecords(records, count, [&](const Record& record) {
    if (!faces.withinLimit()) return;
    Corners corners;
    faceCorners(*record.face, corners.data());
    faces.add(corners);
  });
  return faces.withinLimit();
}

template <class Primitive>
void SDTreeBase<Primitive>::countSides(Sequence<Record>& records, int count, int parts, const Vector& middle,
                                       int lowCount[3], int highCount[3]) {
  // Counted on SSE lanes as LaneBounds holds a box: the minima's counts in lanes 0-2 of low, the
  // maxima's in lanes 1-3 of high. A comparison that holds gives -1.
  struct Sides {
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
  };
  const __m128 lowMiddle = _mm_setr_ps(middle.x, middle.y, middle.z, 0.0f);
  const __m128 highMiddle = _mm_setr_ps(0.0f, middle.x, middle.y, middle.z);
  auto add = [&](Sides& sides, const Record& record) {
    const float* coordinates = reinterpret_cast<const float*>(&record.box);
    const __m128 lowAtOrBelow = _mm_cmple_ps(_mm_loadu_ps(coordinates), lowMiddle);
    const __m128 highAtOrAbove = _mm_cmple_ps(highMiddle, _mm_loadu_ps(coordinates + 2));
    sides.low = _mm_sub_epi32(sides.low, _mm_castps_si128(lowAtOrBelow));
    sides.high = _mm_sub_epi32(sides.high, _mm_castps_si128(highAtOrAbove));
  };
  Sides total;
  if (parts == 1) {
    visitRecords(records, count, [&](const Record& record) { add(total, record); });
  } else {
    std::vector<Sides> partSides(static_cast<size_t>(parts) * kPiecesPerThread);
    visitParts(records, count, partSides, add);
    for (const Sides& part : partSides) {
      total.low = _mm_add_epi32(total.low, part.low);
      total.high = _mm_add_epi32(total.high, part.high);
    }
  }
  int low[4];
  int high[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(low), total.low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(high), total.high);
  std::copy(low, low + 3, lowCount);
  std::copy(high + 1, high + 4, highCount);
}

template <class Primitive>
[[gnu::noinline]] int SDTreeBase<Primitive>::splitParts(const Record& record, int axis, float position, Box& below,
                                                       Box& above) const {
  auto corners = [this](const Primitive& face, Vector out[3]) { faceCorners(face, out); };
  return splitSides(record, axis, position, below, above, corners);
}

template <class Primitive>
template <class Lower, class Upper>
[[gnu::always_inline]] inline void SDTreeBase<Primitive>::splitRecord(const Record& record, int axis, float position,
                                                                      Lower& lower, Upper& upper) {
  Box below, above;
  const int sides = splitParts(record, axis, position, below, above);
  if (!(sides & kStraddles)) {
    if (sides & kBelowSide)
      lower(record);
    else
      upper(record);
    return;
  }
  if (sides & kAboveSide) upper(Record{record.face, above});
  if (sides & kBelowSide) lower(Record{record.face, below});
}

template <class Primitive>
bool SDTreeBase<Primitive>::splitWalk(Job& job, Sequence<Record>& records, int count, int axis, float position,
                                      Sequence<Record>& upper, bool upperReversed, SplitResult& result) {
  auto walk = [&](auto reversedTag) {
    constexpr bool reversed = decltype(reversedTag)::value;
    float Vector::*onAxis = coordinateOn(axis);
    _SequenceBlock<Record>* writeBlock = records.first;
    SplitWriter<Record, reversed> out(writeBlock->elements, writeBlock->used);
    auto countUpper = [&] {
      upper.takeRoom(out.upWritten);
      out.upWritten = 0;
    };
    auto toUpper = [&](const Record& record) {
      if (out.upRoom == 0) {
        if (out.upWritten > 0) countUpper();
        out.up = upper.freeRoom(out.upRoom);
      }
      out.toUpperRoom(record);
    };
    auto toLower = [&](const Record& record) { out.toLower(record); };
    // The progress total grows by the records that straddling ones add, once per node: the
    // threads of a build would otherwise queue for its lock on every straddling record.
    int walked = 0;
    auto finish = [&] {
      if (out.upWritten > 0) countUpper();
      job.adjustTotal(out.lowerCount + out.upperCount - walked);
    };
    // Held here rather than read through job at every record.
    ProgressCallback* const progress = job.progress;
    const AbortFlag* const abortFlag = job.abortFlag;
    // Without a callback, or with one whose abort is a flag, the walk asks without a call.
    const bool askedInline = !progress || abortFlag;
    _SequenceBlock<Record>* readBlock = records.first;
    int readAt = 0;
    while (walked < count) {
      while (readAt >= readBlock->used) {
        readBlock = readBlock->next;
        readAt = 0;
      }
      if (out.lowRoom == 0) {
        int writeAt = static_cast<int>(out.low - writeBlock->elements);
        while (writeAt >= writeBlock->used) {
          writeBlock = writeBlock->next;
          writeAt = 0;
        }
        out.low = writeBlock->elements + writeAt;
        out.lowRoom = writeBlock->used - writeAt;
      }
      // A run in which the writer stays in its block: each record gives it at most one.
      const int run = std::min({readBlock->used - readAt, count - walked, out.lowRoom});
      const Record* in = readBlock->elements + readAt;
      int k = 0;
      while (k < run) {
        if (askedInline) {
          // The records that lie on one side, while upper's block has room, on a copy of the
          // writer in a loop that calls nothing, so that the copy stays in registers; it stops
          // at any other record.
          SplitWriter<Record, reversed> fast = out;
          const int first = k;
          bool stopped = false;
          while (k < run) {
            const Record& record = in[k];
            if (record.box.pmax.*onAxis <= position)
              fast.toLower(record);
            else if (record.box.pmin.*onAxis >= position && fast.upRoom > 0)
              fast.toUpperRoom(record);
            else
              break;
            k++;
            if (abortFlag && this->stopped(*abortFlag)) {
              stopped = true;
              break;
            }
          }
          out = fast;
          walked += k - first;
          if (stopped) {
            finish();
            return false;
          }
          if (k == run) break;
        }
        // A straddling record is copied: the writer may overwrite its place.
        if (!handOnWhole(in[k], onAxis, position, toLower, toUpper))
          splitRecord(Record(in[k]), axis, position, toLower, toUpper);
        k++;
        walked++;
        // An abort is asked for after every record; another job's failure is seen after the last.
        if (progress && this->stopped(progress, abortFlag)) {
          finish();
          return false;
        }
      }
      readAt += run;
    }
    finish();
    result = SplitResult{out.lowerCount, out.upperCount, out.lowerBounds.box(), out.upperBounds.box()};
    return true;
  };
  return upperReversed ? walk(std::true_type{}) : walk(std::false_type{});
}

template <class Primitive>
bool SDTreeBase<Primitive>::splitShared(Job& job, Sequence<Record>& records, int count, int parts, int axis,
                                        float position, Sequence<Record>& upper, bool upperReversed,
                                        SplitResult& result) {
  // First each piece counts what it will write, so that every record can go straight to its
  // place: the pieces' records one after another, as one walk writes them.
  struct Written {
    long long lower = 0;
    long long upper = 0;
  };
  const int pieces = parts * kPiecesPerThread;
  std::vector<Written> written(static_cast<size_t>(pieces));
  auto corners = [this](const Primitive& face, Vector out[3]) { faceCorners(face, out); };
  const int found = visitParts(records, count, written, [&](Written& part, const Record& record) {
    Box below, above;
    const int sides = splitSides(record, axis, position, below, above, corners);
    part.lower += (sides & kBelowSide) ? 1 : 0;
    part.upper += (sides & kAboveSide) ? 1 : 0;
  });
  std::vector<long long> lowerStart(static_cast<size_t>(pieces) + 1, 0);
  std::vector<long long> upperStart(static_cast<size_t>(pieces) + 1, 0);
  for (int piece = 0; piece < pieces; piece++) {
    lowerStart[piece + 1] = lowerStart[piece] + written[piece].lower;
    upperStart[piece + 1] = upperStart[piece] + written[piece].upper;
  }
  const int lowerCount = static_cast<int>(lowerStart.back());
  const int upperCount = static_cast<int>(upperStart.back());
  result.lowerCount = lowerCount;
  result.upperCount = upperCount;
  job.adjustTotal(lowerCount + upperCount - found);
  SequenceRuns<Record> above;
  upper.appendElements(upperCount, [&above](Record* run, int length) { above.add(run, length); });
  SequenceRuns<Record> runs;
  leadingRuns(records, found, runs);
  // Each piece writes its lower records over its own records, which it has read by then (a record
  // gives at most one lower record), and its upper records straight to their place; the pieces'
  // lower records then move down to follow each other. No array of fresh pages holds them
  // meanwhile.
  std::atomic<bool> pieceStopped{false};
  // Each piece's bounds of its lower and upper records, grown together in piece order (the upper
  // ones in reverse order when they come off the stack reversed), as one walk grows them.
  struct PieceBounds {
    Box lower;
    Box upper;
  };
  std::vector<PieceBounds> pieceBounds(static_cast<size_t>(pieces));
  float Vector::*onAxis = coordinateOn(axis);
  auto splitPiece = [&](int piece, int begin, int stop) {
    typename SequenceRuns<Record>::Cursor cursor(runs, begin);
    typename SequenceRuns<Record>::Cursor lower(runs, begin);
    typename SequenceRuns<Record>::Cursor higher(above, upperStart[piece]);
    // Local bounds: the pieces' boxes share cache lines.
    LaneBounds lowerBounds;
    LaneBounds upperBounds;
    auto toLower = [&](const Record& r) {
      lowerBounds.grow(r.box, false);
      *lower.next() = r;
    };
    auto toUpper = [&](const Record& r) {
      upperBounds.grow(r.box, upperReversed);
      *higher.next() = r;
    };
    for (int i = begin; i < stop; i++) {
      // A straddling record is copied: the lower record may go where it was.
      const Record& source = *cursor.next();
      if (!handOnWhole(source, onAxis, position, toLower, toUpper))
        splitRecord(Record(source), axis, position, toLower, toUpper);
      if (job.progress && job.stopped()) {
        pieceStopped.store(true, std::memory_order_relaxed);
        return;
      }
    }
    pieceBounds[piece] = PieceBounds{lowerBounds.box(), upperBounds.box()};
  };
  runNumberedPieces(this->threadManager_, found, pieces, splitPiece);
  if (pieceStopped.load(std::memory_order_relaxed) || job.stopped()) return false;
  for (const PieceBounds& piece : pieceBounds) {
    grow(result.lowerBounds, piece.lower);
    grow(result.upperBounds, piece.upper, upperReversed);
  }
  // In piece order: a piece's lower records go down to where the last piece's end, never past a
  // record of a later piece, and read no place written before they are read.
  for (int piece = 1; piece < pieces; piece++)
    runs.moveDown(pieceStart(found, pieces, piece), lowerStart[piece],
                  lowerStart[piece + 1] - lowerStart[piece]);
  return true;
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
  splitCorners(corners, axis, position, below, above);
}

template <class Primitive>
typename SDTreeBase<Primitive>::Node* SDTreeBase<Primitive>::newNode(Job& job) {
  // Threads append a node or a leaf's entries every few hundred nanoseconds: under one lock they
  // would queue for it, and nodes of different threads side by side would share cache lines.
  Node* node;
  if (job.takesAhead) {
    if (job.spare.nodes == 0) job.spare.node = nodes.newRunSharedUpTo(kNodesAhead, job.spare.nodes);
    node = job.spare.node++;
    job.spare.nodes--;
  } else {
    node = nodes.newRunShared(1);
  }
  job.nodeCount++;
  node->flags = 0;
  node->split = 0.0f;
  node->children[0] = nullptr;
  node->children[1] = nullptr;
  return node;
}

template <class Primitive>
void SDTreeBase<Primitive>::makeLeaf(Job& job, Node* node, Sequence<Record>& records, int count, int level) {
  const int length = perObject_ ? count : count + 1;
  Primitive** entries;
  if (job.takesAhead) {
    if (job.spare.entries < length)
      job.spare.entry = leaves.newRunSharedUpTo(std::max(length, kEntriesAhead), job.spare.entries, length);
    entries = job.spare.entry;
    job.spare.entry += length;
    job.spare.entries -= length;
  } else {
    entries = leaves.newRunShared(length);
  }
  job.entryCount += length;
  Primitive** entry = entries;
  visitRecords(records, count, [&entry](const Record& record) { *entry++ = record.face; });
  if (!perObject_) {
    // The walks keep the records' order, reversed in a child whose records came off a stack, so
    // most leaves arrive sorted one way or the other.
    Primitive** const end = entries + count;
    if (std::is_sorted(entries, end, std::greater<Primitive*>()))
      std::reverse(entries, end);
    else if (!std::is_sorted(entries, end, std::less<Primitive*>()))
      std::sort(entries, end, std::less<Primitive*>());
    entries[count] = endMarker_;
  }
  node->flags = Node::kLeaf;
  node->leaf.count = count;
  node->leaf.faces = entries;
  job.leafCount++;
  job.levelSum += static_cast<unsigned>(level);
}

template <class Primitive>
void SDTreeBase<Primitive>::discardBuild() {
  root = nullptr;
  nodes.freeMem();
  leaves.freeMem();
  statistics_.reset();
  madeNodes_.store(0, std::memory_order_relaxed);
  madeEntries_.store(0, std::memory_order_relaxed);
  this->resetSlots();
}

// The ray server's tree, the per-mesh trees and the bake tree.
template class SDTreeBase<StaticTriangle>;
template class SDTreeBase<int>;
template class SDTreeBase<BakeUVTriangle>;
