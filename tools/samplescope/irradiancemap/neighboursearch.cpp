/*
 * Walks a lookup tree depth first and keeps the nearest accepted samples in max-heaps. Once a heap
 * is full, its farthest item sets the search radius, so good finds cut off more of the boxes still
 * to come. One search fills a single heap by plain distance; the other sorts its finds into four
 * heaps by tangent quadrant, each with its own radius. Heaps, counts and radii travel in the
 * query, so a query serves one search at a time.
 */
#include "samplescope/irradiancemap/neighboursearch.h"

#include "sobrane/irradiancesample.h"
#include "samplescope/irradiancemap/sampletree.h"

#include <utility>

namespace {

using KUtils::Box;
using KUtils::Vector;

// Adds an item to a max-heap of capacity items holding count; when full, it replaces the farthest,
// which the caller has checked is farther. Answers whether the heap is full afterwards.
bool offer(SampleHeapItem* heap, int& count, int capacity, SampleHeapItem item) {
  if (count < capacity) {
    int at = count++;
    while (at > 0) {
      const int parent = (at - 1) / 2;
      if (!(item.distance2 > heap[parent].distance2)) break;
      heap[at] = heap[parent];
      at = parent;
    }
    heap[at] = item;
    return count == capacity;
  }
  // The top item is dropped and the larger child moves up until the new item fits. Offering 5 to
  // the full heap 9, 7, 8 drops 9, lifts 8 and leaves 8, 7, 5.
  int at = 0;
  for (;;) {
    int child = 2 * at + 1;
    if (child >= count) break;
    if (child + 1 < count && heap[child + 1].distance2 > heap[child].distance2) child++;
    if (!(heap[child].distance2 > item.distance2)) break;
    heap[at] = heap[child];
    at = child;
  }
  heap[at] = item;
  return true;
}

// Touching boxes overlap; the negated test makes a NaN bound count as no overlap.
bool overlaps(const Box& a, const Box& b) {
  for (int axis = 0; axis < 3; axis++)
    if (!(a.pmin[axis] <= b.pmax[axis] && b.pmin[axis] <= a.pmax[axis])) return false;
  return true;
}

// Passed to corner(), the code of t picks the box corner with the least dot product with t, and
// its complement the one with the greatest. For t = (-0.5, 0.5, 0.7) the code is 1: maximum x,
// minimum y and z.
int signCode(const Vector& t) { return (t.x < 0.0f ? 1 : 0) | (t.y < 0.0f ? 2 : 0) | (t.z < 0.0f ? 4 : 0); }

// The box corner with the maximum on the axes whose bit is set in code, the minimum elsewhere.
Vector corner(const Box& box, int code) {
  return Vector(code & 1 ? box.pmax.x : box.pmin.x, code & 2 ? box.pmax.y : box.pmin.y,
                code & 4 ? box.pmax.z : box.pmin.z);
}

// Visits the node's two children, the one on the query point's side of the split first.
template <class Visit>
void visitNearFirst(const SampleTreeNode& node, const Vector& position, Visit visit) {
  // Searching the near side first shrinks the radius sooner, so the far child is more often cut by
  // its own box test.
  if (position[node.axis()] >= node.split) {
    visit(node.right, SampleTreeNode::rightIsSample);
    visit(node.left, SampleTreeNode::leftIsSample);
  } else {
    visit(node.left, SampleTreeNode::leftIsSample);
    visit(node.right, SampleTreeNode::rightIsSample);
  }
}

void offerNearest(KUtils::IrradianceSample* sample, SampleQuery& query, const SampleFilter& filter) {
  const float d2 = (sample->position - query.position).lengthSqr();
  if (!(d2 < query.radius2) || !filter.accept(sample)) return;
  // The radius may shrink only once the heap is full; before that, farther samples are still
  // wanted.
  if (offer(query.heap, query.found, query.k, {sample, d2})) query.radius2 = query.heap[0].distance2;
}

void searchNearest(const SampleTreeNode* node, SampleQuery& query, const SampleFilter& filter) {
  if (!overlaps(node->box, query.box) || node->box.distanceSquared(query.position) > query.radius2) return;
  // The pointer itself doesn't tell a sample from a node; only the parent's flag for that side
  // does.
  auto visit = [&](void* child, uint32_t sampleFlag) {
    if (node->flags & sampleFlag)
      offerNearest(static_cast<KUtils::IrradianceSample*>(child), query, filter);
    else
      searchNearest(static_cast<const SampleTreeNode*>(child), query, filter);
  };
  visitNearFirst(*node, query.position, visit);
}

void offerQuadrant(KUtils::IrradianceSample* sample, QuadrantQuery& query, const SampleFilter& filter) {
  if (!filter.accept(sample)) return;
  const Vector d = sample->position - query.position;
  // Doubles the part of d along the unit normal. With normal (0, 0, 1), d = (3, 0, 2) becomes (3,
  // 0, 4), so e is 25 instead of 13 and samples off the tangent plane rank as farther.
  const Vector dn = d + (query.normal * d) * query.normal;
  const float e = dn.lengthSqr();
  const int q = (query.t1 * dn < 0.0f ? 1 : 0) + (query.t2 * dn < 0.0f ? 2 : 0);
  if (!(e < query.radius2[q])) return;
  SampleHeapItem* heap = query.heaps + q * query.kq;
  if (!offer(heap, query.found[q], query.kq, {sample, e})) return;
  // A cap from another quadrant may already be below the heap's top, for instance 20 against 60,
  // and must not be raised again.
  if (heap[0].distance2 < query.radius2[q]) query.radius2[q] = heap[0].distance2;
  // Keeps a sparse quadrant from searching the whole tree: when this radius falls to 2, squared
  // radii above 10 come down to 10.
  for (int other = 0; other < 4; other++)
    if (other != q && 5.0f * query.radius2[q] < query.radius2[other]) query.radius2[other] = 5.0f * query.radius2[q];
}

}  // namespace

bool SampleFilter::accept(const KUtils::IrradianceSample* candidate) const {
  if (candidate->level > level) return false;
  // normalRef is read for every candidate that passes the level test, so it must be set;
  // directionRef is needed only with a nonzero threshold.
  if (!(candidate->normal * *normalRef >= minDot)) return false;
  if (directionThreshold != 0.0f && !(candidate->directionCode.decode() * *directionRef >= directionThreshold))
    return false;
  return group == 0 || group == candidate->group;
}

void QuadrantQuery::setFrame(const Vector& n) {
  normal = n;
  Vector c = n ^ Vector(0.643782f, 0.98432f, 0.324632f);
  // A normal nearly parallel to the first auxiliary axis gives a cross product too short to
  // normalize, so a second axis takes over.
  if (c.lengthSqr() < 1e-12f) c = n ^ Vector(0.432902f, 0.43223f, 0.908953f);
  t1 = c / c.length();
  t2 = KUtils::normalize(n ^ t1);
  t1Sign = signCode(t1);
  t1Opposite = ~t1Sign & 7;
  t2Sign = signCode(t2);
  t2Opposite = ~t2Sign & 7;
}

void findNearestSamples(const SampleTreeNode* root, SampleQuery& query, const SampleFilter& filter,
                        const Box& searchBox) {
  query.found = 0;
  query.box = searchBox;
  if (!root) return;
  searchNearest(root, query, filter);
  // A heap that never filled left the starting radius in place, so the farthest find is reported
  // here.
  if (query.found > 0) query.radius2 = query.heap[0].distance2;
}

void findQuadrantSamples(const SampleTreeNode* node, QuadrantQuery& query, const SampleFilter& filter) {
  const Box& box = node->box;
  const float least1 = query.t1 * (corner(box, query.t1Sign) - query.position);
  const float greatest1 = query.t1 * (corner(box, query.t1Opposite) - query.position);
  const float least2 = query.t2 * (corner(box, query.t2Sign) - query.position);
  const float greatest2 = query.t2 * (corner(box, query.t2Opposite) - query.position);
  const bool reachable[4] = {greatest1 > 0.0f && greatest2 > 0.0f, least1 < 0.0f && greatest2 > 0.0f,
                             greatest1 > 0.0f && least2 < 0.0f, least1 < 0.0f && least2 < 0.0f};
  // Only quadrants the box extends into count. A box wholly in quadrant 3 is skipped once it lies
  // beyond that radius, even while quadrant 0 is still unbounded. Plain distance never exceeds the
  // stretched one, so this cut loses no closer sample.
  float reach = 0.0f;
  for (int q = 0; q < 4; q++)
    if (reachable[q] && query.radius2[q] > reach) reach = query.radius2[q];
  if (box.distanceSquared(query.position) > reach) return;

  auto visit = [&](void* child, uint32_t sampleFlag) {
    if (node->flags & sampleFlag)
      offerQuadrant(static_cast<KUtils::IrradianceSample*>(child), query, filter);
    else
      findQuadrantSamples(static_cast<const SampleTreeNode*>(child), query, filter);
  };
  visitNearFirst(*node, query.position, visit);
}
