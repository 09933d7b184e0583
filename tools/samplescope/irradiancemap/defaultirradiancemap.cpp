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
  // The rate factors stay 0 until setParameters derives them.
  workingParams_.setDefaults();
}

void DefaultIrradianceMap::setParameters(int threadCount, const KUtils::IrradianceMapParams* params, int clearSamples) {
  CriticalSectionLock locked(paramLock_);
  workingParams_ = *params;
  workingParams_.deriveWorkingValues();
  if (clearSamples) freeMem();
  // A count below 1 is a caller's slip; one slot keeps the lock whole.
  lock_.setSlotCount(std::max(threadCount, 1));
  multiThreaded_ = threadCount > 1;
}

void DefaultIrradianceMap::addSample(const KUtils::IrradianceSample* sample) {
  // Every caller inside the map writes through slot 0.
  WriteLocked locked(multiThreaded_ ? &lock_ : nullptr, 0);
  std::memcpy(samples_.newElementLocked(), sample, sizeof(KUtils::IrradianceSample));
}

int DefaultIrradianceMap::freeMem() {
  samples_.freeMem();
  tree_.freeMem();
  groupBoxes_ = {};
  return 0;
}

SequenceIterator<KUtils::IrradianceSample> DefaultIrradianceMap::sampleIterator() const {
  SequenceIterator<KUtils::IrradianceSample> iterator;
  iterator.start(samples_.first);
  return iterator;
}

void DefaultIrradianceMap::findNearestSamples(int threadIndex, SampleQuery* query, const SampleFilter* filter,
                                              const KUtils::Box* searchBox) {
  if (multiThreaded_) lock_.readLock(threadIndex);
  ::findNearestSamples(tree_.root(), *query, *filter, *searchBox);
  if (multiThreaded_) lock_.readUnlock(threadIndex);
}

std::vector<KUtils::IrradianceSample*> DefaultIrradianceMap::samplesInStoreOrder() {
  std::vector<KUtils::IrradianceSample*> pointers;
  pointers.reserve(static_cast<size_t>(samples_.count));
  SequenceIterator<KUtils::IrradianceSample> iterator = sampleIterator();
  while (KUtils::IrradianceSample* sample = iterator.nextPointer()) pointers.push_back(sample);
  return pointers;
}

void DefaultIrradianceMap::buildGroupBoxes() {
  long long largest = -1;
  SequenceIterator<KUtils::IrradianceSample> iterator = sampleIterator();
  while (const KUtils::IrradianceSample* sample = iterator.nextPointer())
    largest = std::max<long long>(largest, sample->group);
  const long long count = std::clamp<long long>(largest + 1, 1, maxGroupBoxes);
  groupBoxes_.assign(static_cast<size_t>(count), KUtils::Box());
  iterator = sampleIterator();
  while (const KUtils::IrradianceSample* sample = iterator.nextPointer())
    if (sample->group >= 0 && sample->group < count) groupBoxes_[static_cast<size_t>(sample->group)] += sample->position;
}

void DefaultIrradianceMap::buildLookup(int limit) {
  std::vector<KUtils::IrradianceSample*> pointers = samplesInStoreOrder();
  tree_.build(pointers.data(), static_cast<int>(pointers.size()), SampleTree::Bounds::positions);
  if (workingParams_.separateGroups) buildGroupBoxes();

  const int type = workingParams_.lookupType;
  const bool overlapping = type == KUtils::IrradianceMapParams::overlapping;
  if (limit != buildAll || (!overlapping && type != KUtils::IrradianceMapParams::densityBased)) return;
  sizeSamples();
  pointers = samplesInStoreOrder();
  tree_.build(pointers.data(), static_cast<int>(pointers.size()),
              overlapping ? SampleTree::Bounds::spheres : SampleTree::Bounds::sizes);
}
