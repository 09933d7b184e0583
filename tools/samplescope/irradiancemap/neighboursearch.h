// Neighbour searches over an irradiance map's lookup tree: the k nearest samples of a point, and
// the samples around a surface point balanced over the four quadrants of its tangent plane. Both
// keep their finds in binary max-heaps on the squared distance (item 0 the farthest kept) in
// buffers that the caller sets up once.
#pragma once

#include "sobrane/box.h"

namespace KUtils {
struct IrradianceSample;
}
struct SampleTreeNode;

// Which samples may count as neighbours.
class SampleFilter {
 public:
  // The candidate passes when its level is not greater than level, dot(normal, *normalRef) is at
  // least minDot (a NaN fails), its decoded directionCode has a dot product of at least
  // directionThreshold with *directionRef (unless that threshold is 0), and group is 0 or its own.
  virtual bool accept(const KUtils::IrradianceSample* candidate) const;

  const KUtils::Vector* directionRef = nullptr;
  float directionThreshold = 0.0f;  // 0 switches the direction test off
  const KUtils::Vector* normalRef = nullptr;
  float minDot = -2.0f;
  int level = 0;
  int group = 0;  // 0 accepts every group
};

struct SampleHeapItem {
  KUtils::IrradianceSample* sample;
  float distance2;
};

struct SampleQuery {
  KUtils::Vector position;
  int k;                  // capacity of heap, at least 1
  float radius2;          // the search radius squared; shrinks to the farthest kept once heap is full
  SampleHeapItem* heap;   // k items
  int found;
  KUtils::Box box;        // only nodes overlapping it are searched
};

struct QuadrantQuery {
  KUtils::Vector position;
  KUtils::Vector normal;
  int kq;                   // capacity of each quadrant's heap, at least 1
  float radius2[4];
  SampleHeapItem* heaps;    // 4 * kq items, quadrant q from q * kq on
  int found[4];
  KUtils::Vector t1, t2;    // tangent axes; quadrant bit 0 for t1 < 0, bit 1 for t2 < 0
  int t1Sign, t1Opposite;   // sign codes: bit 0 x, bit 1 y, bit 2 z set where negative
  int t2Sign, t2Opposite;

  // A tangent frame of normal against fixed auxiliary axes, and its sign codes.
  void setFrame(const KUtils::Vector& normal);
};

// Fills query's heap with at most k accepted samples nearest to its position, closer than its
// starting radius2 (strictly), from nodes overlapping searchBox. On return radius2 is the squared
// distance of the farthest found; with none found it stays. No tree (null root) finds nothing.
void findNearestSamples(const SampleTreeNode* root, SampleQuery& query, const SampleFilter& filter,
                        const KUtils::Box& searchBox);

// Fills the four quadrant heaps with accepted samples by the distance in which the component
// along the query's normal counts twice; a full quadrant caps the others at five times its
// radius. The counts found must be 0 and the radii set before the first call; recursive.
void findQuadrantSamples(const SampleTreeNode* node, QuadrantQuery& query, const SampleFilter& filter);
