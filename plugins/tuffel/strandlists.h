// The child lists of strand primitives: singly linked, newest child at the head, children drawn
// from and returned to block pools, their ids one run from the parent's firstId.
#pragma once

#include "strandgenerator.h"

#include "foundation/blockpool.h"
#include "sobrane/geometrygenerator.h"
#include "sobrane/raycastrecord.h"
#include "sobrane/vector.h"

#include <new>

// Bytes a strand's compile counts per segment.
constexpr int kStrandSegmentBytes = 16;

// Puts child at the head of the list (head, tail).
template <class Child>
void pushChild(Child *child, Child *&head, Child *&tail) {
  child->next = head;
  head = child;
  if (!tail) tail = child;
}

// Adds every child of the list to collector with owner and the child's id.
template <class Child>
void addChildren(Child *head, KUtils::GeometryCollector *collector, int threadIndex, KUtils::GeometryGenerator *owner) {
  for (Child *child = head; child; child = child->next) collector->add(threadIndex, child, owner, child->id);
}

// Takes every child of the list out of the tree, then hands it to forget (which frees what the
// child holds: taking a child out reads its box, so nothing it reads may go before) and returns it
// to its pool; the list is left empty. The number of children.
template <class Child, class Forget>
int releaseChildren(Child *&head, Child *&tail, KUtils::GeometryCollector *collector, int threadIndex,
                    Forget forget) {
  int count = 0;
  for (Child *child = head; child; child = child->next) {
    collector->releasePrimitive(threadIndex, child);
    count++;
  }
  while (head) {
    Child *next = head->next;
    forget(*head);
    BlockPool::free(head);
    head = next;
  }
  tail = nullptr;
  return count;
}

// A strand's compile: one Segment per pair of its numKnots knots, ids reserved at the first
// compile; the bytes used.
template <class Segment, class Strand>
int compileSegments(Strand &strand, int numKnots, KUtils::GeometryCollector *collector, int threadIndex) {
  if (numKnots < 2) return 0;
  if (strand.firstId == -1) strand.firstId = collector->reserveIds(numKnots - 1);
  for (int j = 0; j < numKnots - 1; j++) {
    auto *segment = new (Segment::pool().alloc()) Segment();
    segment->owner = &strand;
    segment->id = strand.firstId + j;
    pushChild(segment, strand.segmentsHead, strand.segmentsTail);
  }
  addChildren(strand.segmentsHead, collector, threadIndex, &strand);
  return (numKnots - 1) * kStrandSegmentBytes;
}

// A strand's release: its segments out of the tree and back to their pool; the bytes freed.
template <class Strand>
int releaseSegments(Strand &strand, KUtils::GeometryCollector *collector, int threadIndex) {
  return releaseChildren(strand.segmentsHead, strand.segmentsTail, collector, threadIndex, [](auto &) {}) *
         kStrandSegmentBytes;
}

// The strand of rc's hit segment on the face faceId whose strands count from facesFirstId: its
// barycentric root in out, and in w its place along the strand, the segment index plus the along
// coordinate over numKnots (so the tip of the last segment is at (numKnots - 1) / numKnots).
template <class Strand>
KUtils::Vector *hitStrandInfo(const StrandGenerator &generator, int faceId, int facesFirstId,
                              const KUtils::RaycastRecord *rc, KUtils::Vector *out, float &w) {
  const KUtils::GeometryGenerator *segment = rc->hit.primitive;
  const auto *strand = static_cast<const Strand *>(segment->owner);
  *out = generator.getStrandRoot(faceId, strand->id - facesFirstId);
  w = (static_cast<float>(segment->id - strand->firstId) + rc->hit.bary[1]) /
      static_cast<float>(generator.getNumKnots());
  return out;
}
