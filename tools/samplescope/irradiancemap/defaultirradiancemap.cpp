#include "samplescope/irradiancemap/defaultirradiancemap.h"

#include "samplescope/irradiancemap/neighboursearch.h"

#include <algorithm>
#include <cstring>

namespace {

// Holds a write lock of a slot for a scope, when there is a lock to take.
class WriteLocked {
 public:
  WriteLocked(SlotReadWriteLock* lock, int slot) : lock_(lock), slot_(slot) {
    if (lock_) lock_->writeLock(slot_);
  }
  ~WriteLocked() {
    if (lock_) lock_->writeUnlock(slot_);
  }
  WriteLocked(const WriteLocked&) = delete;
  WriteLocked& operator=(const WriteLocked&) = delete;

 private:
  SlotReadWriteLock* lock_;
  int slot_;
};

}  // namespace

DefaultIrradianceMap::DefaultIrradianceMap() : samples_(samplesPerBlock) {
  lock_.setSlotCount(1);
  workingParams_.setDefaults();
  // The defaults leave the rate factors alone; setParameters derives them.
  workingParams_.minRateFactor = workingParams_.maxRateFactor = 0.0f;
}

void DefaultIrradianceMap::setParameters(int threadCount, const IrradianceMapParams* params, int clearSamples) {
  CriticalSectionLock locked(paramLock_);
  workingParams_ = *params;
  workingParams_.deriveWorkingValues();
  if (clearSamples) freeMem();
  // A count below 1 is a caller's slip; one slot keeps the lock whole.
  lock_.setSlotCount(std::max(threadCount, 1));
  multiThreaded_ = threadCount > 1;
}

void DefaultIrradianceMap::addSample(const IrradianceSample* sample) {
  // Every caller inside the map writes through slot 0.
  WriteLocked locked(multiThreaded_ ? &lock_ : nullptr, 0);
  std::memcpy(samples_.newElementLocked(), sample, sizeof(IrradianceSample));
}

int DefaultIrradianceMap::freeMem() {
  samples_.freeMem();
  tree_.freeMem();
  groupBoxes_ = {};
  return 0;
}

SequenceIterator<IrradianceSample> DefaultIrradianceMap::sampleIterator() const {
  SequenceIterator<IrradianceSample> iterator;
  iterator.start(samples_.first);
  return iterator;
}

void DefaultIrradianceMap::findNearestSamples(int threadIndex, SampleQuery* query, const SampleFilter* filter,
                                              const KUtils::Box* searchBox) {
  if (multiThreaded_) lock_.readLock(threadIndex);
  ::findNearestSamples(tree_.root(), *query, *filter, *searchBox);
  if (multiThreaded_) lock_.readUnlock(threadIndex);
}

std::vector<IrradianceSample*> DefaultIrradianceMap::samplesInStoreOrder() {
  std::vector<IrradianceSample*> pointers;
  pointers.reserve(static_cast<size_t>(samples_.count));
  SequenceIterator<IrradianceSample> iterator = sampleIterator();
  while (IrradianceSample* sample = iterator.nextPointer()) pointers.push_back(sample);
  return pointers;
}

void DefaultIrradianceMap::buildGroupBoxes() {
  long long largest = -1;
  SequenceIterator<IrradianceSample> iterator = sampleIterator();
  while (const IrradianceSample* sample = iterator.nextPointer()) largest = std::max<long long>(largest, sample->group);
  const long long count = std::clamp<long long>(largest + 1, 1, maxGroupBoxes);
  groupBoxes_.assign(static_cast<size_t>(count), KUtils::Box());
  iterator = sampleIterator();
  while (const IrradianceSample* sample = iterator.nextPointer())
    if (sample->group >= 0 && sample->group < count) groupBoxes_[static_cast<size_t>(sample->group)] += sample->position;
}

void DefaultIrradianceMap::buildLookup(int limit) {
  std::vector<IrradianceSample*> pointers = samplesInStoreOrder();
  tree_.build(pointers.data(), static_cast<int>(pointers.size()), SampleTree::Bounds::positions);
  if (workingParams_.separateGroups) buildGroupBoxes();

  const int type = workingParams_.lookupType;
  if (limit != buildAll || (type != IrradianceMapParams::overlapping && type != IrradianceMapParams::densityBased))
    return;
  sizeSamples();
  pointers = samplesInStoreOrder();
  tree_.build(pointers.data(), static_cast<int>(pointers.size()),
              type == IrradianceMapParams::overlapping ? SampleTree::Bounds::spheres : SampleTree::Bounds::sizes);
}
