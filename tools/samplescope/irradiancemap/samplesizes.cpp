// The sample-size pass of DefaultIrradianceMap::buildLookup.
#include "samplescope/irradiancemap/defaultirradiancemap.h"

#include "samplescope/irradiancemap/neighboursearch.h"

#include <algorithm>
#include <cmath>

namespace {

// Used as a squared radius, so it stands for a distance of 1e9.
constexpr float farAway = 1e18f;

}  // namespace

void DefaultIrradianceMap::sizeSamples() {
  // A heap never holds more than every sample, so capacities past sampleCount() + 1 change no
  // result; the cap keeps a huge sizeSamples from a file from asking for a huge buffer. With no
  // neighbour asked for, no sample finds one and every size stays.
  const long long asked = workingParams_.sizeSamples;
  if (asked < 1) return;
  const long long enough = static_cast<long long>(sampleCount()) + 1;
  const bool overlapping = workingParams_.lookupType == KUtils::IrradianceMapParams::overlapping;
  // The overlapping lookup spreads the count over four quadrants, rounding up: 10 asked for gives
  // 3 per quadrant and a buffer of 12 items. Being at least 1, the capacity meets the heaps'
  // precondition.
  const int capacity = static_cast<int>(std::min(overlapping ? (asked + 3) / 4 : asked, enough));
  std::vector<SampleHeapItem> heap(static_cast<size_t>(overlapping ? 4 * capacity : capacity));

  QuadrantQuery quadrants{};
  quadrants.kq = capacity;
  quadrants.heaps = heap.data();
  SampleQuery nearest{};
  nearest.k = capacity;
  nearest.heap = heap.data();

  SequenceIterator<KUtils::IrradianceSample> iterator = sampleIterator();
  while (KUtils::IrradianceSample* sample = iterator.nextPointer()) {
    if (overlapping)
      sizeOverlapping(*sample, quadrants);
    else
      sizeDensityBased(*sample, nearest);
  }
}

void DefaultIrradianceMap::sizeOverlapping(KUtils::IrradianceSample& sample, QuadrantQuery& query) {
  // Only neighbours facing the same side count.
  SampleFilter filter;
  filter.normalRef = filter.directionRef = &sample.normal;
  // Just above zero, so a neighbour whose normal is perpendicular to the sample's is refused too.
  filter.minDot = 1e-6f;
  filter.level = sample.level;
  filter.group = workingParams_.separateGroups ? sample.group : 0;

  query.position = sample.position;
  query.setFrame(sample.normal);
  for (int q = 0; q < 4; q++) {
    // The previous sample's search shrank the radii and filled the counts, and
    // findQuadrantSamples() resets neither.
    query.radius2[q] = farAway;
    query.found[q] = 0;
  }
  if (multiThreaded_) lock_.readLock(0);
  if (tree_.root()) findQuadrantSamples(tree_.root(), query, filter);
  if (multiThreaded_) lock_.readUnlock(0);

  const int found = query.found[0] + query.found[1] + query.found[2] + query.found[3];
  if (found == 0) return;
  // A quadrant that isn't full keeps farAway unless a full one has capped it, and the largest of
  // the four is taken.
  const float reach = *std::max_element(query.radius2, query.radius2 + 4);
  // The result is a squared distance, matching the sphere tree, which takes sqrt(size) as the
  // radius. With interpSamples 20, reach 8 and 40 found, size is 4 and the radius 2.
  sample.size = static_cast<float>(static_cast<unsigned>(workingParams_.interpSamples)) * reach / static_cast<float>(found);
}

void DefaultIrradianceMap::sizeDensityBased(KUtils::IrradianceSample& sample, SampleQuery& query) {
  SampleFilter filter;
  filter.normalRef = filter.directionRef = &sample.normal;
  // The dot product of unit normals is never below -1, so this lets every direction pass.
  filter.minDot = -2.0f;
  filter.level = sample.level;
  filter.group = workingParams_.separateGroups ? sample.group : 0;

  static constexpr KUtils::Box everywhere(KUtils::Vector(-1e20f, -1e20f, -1e20f), KUtils::Vector(1e20f, 1e20f, 1e20f));
  const KUtils::Box* searchBox = &everywhere;
  // A group number without a box of its own falls back to searching everywhere. The box only
  // narrows the walk; the filter still tests each candidate's group.
  if (workingParams_.separateGroups && sample.group >= 0 && static_cast<size_t>(sample.group) < groupBoxes_.size())
    searchBox = &groupBoxes_[static_cast<size_t>(sample.group)];

  query.position = sample.position;
  query.radius2 = farAway;
  findNearestSamples(0, &query, &filter, searchBox);
  if (query.found == 0) return;
  // Here size is a length, unlike in sizeOverlapping(): a farthest squared distance of 16 over 4
  // finds gives 2.
  sample.size = std::sqrt(query.radius2 / static_cast<float>(query.found));
}
