/*
 * Ties the sample store to the tree searched over it and to the working and file parameters.
 * Samples enter through addSample, whether from a caller or from load; buildLookup then builds the
 * tree from pointers into the store, and findNearestSamples searches that tree. A sample added
 * after a build stays out of searches until the next build. addSample and findNearestSamples use
 * the slot lock when the map is multithreaded, while setParameters and the destructor hold the
 * parameter lock.
 */
#include "samplescope/irradiancemap/defaultirradiancemap.h"

#include "foundation/win32filestream.h"
#include "samplescope/irradiancemap/irradiancemapfile.h"
#include "samplescope/irradiancemap/neighboursearch.h"
#include "samplescope/irradiancemap/samplereadstream.h"
#include "samplescope/irradiancemap/samplewritestream.h"

#include <algorithm>
#include <cstring>
#include <new>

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
  // A copy would unlock the same slot a second time when it went out of scope.
  WriteLocked(const WriteLocked&) = delete;
  WriteLocked& operator=(const WriteLocked&) = delete;

 private:
  SlotReadWriteLock* lock_;
  int slot_;
};

struct ErrorText {
  int code;
  const char* text;
};

constexpr ErrorText errorTexts[] = {
    {KUtils::IrradianceMap::noError, "No error"},
    {KUtils::IrradianceMap::emptyFileName, "Empty file name"},
    {KUtils::IrradianceMap::fileOpenError, "Error opening file"},
    {KUtils::IrradianceMap::fileFormatError, "File format error"},
    {KUtils::IrradianceMap::fileReadError, "File read error"},
    {KUtils::IrradianceMap::fileWriteError, "File write error"},
};

// Any disposition but 2 and 3 opens an existing file only.
constexpr int existingFileOnly = 0;
// openWrite's mode that creates or empties the file.
constexpr int createOrTruncate = 0;

}  // namespace

namespace KUtils {

IrradianceMap* newDefaultIrradianceMap() { return new (std::nothrow) DefaultIrradianceMap(); }

// The cast is needed because the interface's destructor is protected and not virtual; map must
// therefore really be a DefaultIrradianceMap.
void deleteDefaultIrradianceMap(IrradianceMap* map) { delete static_cast<DefaultIrradianceMap*>(map); }

}  // namespace KUtils

DefaultIrradianceMap::DefaultIrradianceMap() : samples_(samplesPerBlock) {
  lock_.setSlotCount(1);
  // The rate factors stay 0 until setParameters derives them.
  workingParams_.setDefaults();
  fileParams_.setDefaults();
}

DefaultIrradianceMap::~DefaultIrradianceMap() {
  // The guard ends with this body, before the members are destroyed, so paramLock_ is still alive
  // when it is released.
  CriticalSectionLock locked(paramLock_);
  if (writeStream_) writeStream_->detach();
  for (int i = 0; i < readStreams_.count; i++) readStreams_[i]->detach();
}

void DefaultIrradianceMap::setParameters(int threadCount, const KUtils::IrradianceMapParams* params, int clearSamples) {
  CriticalSectionLock locked(paramLock_);
  workingParams_ = *params;
  // Overwrites the thresholds in the copy, so params has to hold the caller's plain values.
  // Handing back the block from getParameters derives them twice: a normalThreshold of 0.3 becomes
  // 0.7, then 0.3 again.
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
  // The tree was built from pointers to the samples just freed, so it has to go with them.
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
  // The flag is tested again after the search, so it must not change in between, or a lock would
  // be taken without its release, or released untaken. threadIndex has to name one of the slots
  // given by setParameters.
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
  // Wider than a group tag, so that largest + 1 cannot overflow. Tags 0, 2 and 5 give largest 5
  // and six boxes, of which 1, 3 and 4 stay as constructed; an empty store gives largest -1 and
  // still one box.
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
  // This first tree goes over positions alone, since the samples may not have their sizes yet; the
  // size pass searches it for neighbours.
  tree_.build(pointers.data(), static_cast<int>(pointers.size()), SampleTree::Bounds::positions);
  if (workingParams_.separateGroups) buildGroupBoxes();

  const int type = workingParams_.lookupType;
  const bool overlapping = type == KUtils::IrradianceMapParams::overlapping;
  if (limit != buildAll || (!overlapping && type != KUtils::IrradianceMapParams::densityBased)) return;
  // Sizing changes the values that spheres and sizes are bounded by, so the tree has to be built
  // again afterwards, from a fresh list of pointers in store order.
  sizeSamples();
  pointers = samplesInStoreOrder();
  tree_.build(pointers.data(), static_cast<int>(pointers.size()),
              overlapping ? SampleTree::Bounds::spheres : SampleTree::Bounds::sizes);
}

KUtils::Color DefaultIrradianceMap::lookupColor(KUtils::KeloContext&, KUtils::IrradianceSampleEvaluator*, float,
                                                const KUtils::Color*, int) {
  return KUtils::Color(0.0f, 0.0f, 0.0f);
}

KUtils::Color DefaultIrradianceMap::lookupColor2(KUtils::KeloContext&, KUtils::IrradianceSampleEvaluator*, float,
                                                 const KUtils::Color*, int) {
  return KUtils::Color(0.0f, 0.0f, 0.0f);
}

const char* DefaultIrradianceMap::getErrorText(int code) {
  for (const ErrorText& entry : errorTexts)
    if (entry.code == code) return entry.text;
  return "Unknown error";
}

int DefaultIrradianceMap::load(const char* fileName, int buildAfterLoad, float stampOffset) {
  if (!fileName) return emptyFileName;
  Win32FileStream file;
  if (file.openFile(fileName, GENERIC_READ, FILE_SHARE_READ, existingFileOnly) != 0) return fileOpenError;
  int result = IrradianceMapFile::read(file, *this, stampOffset);
  // Skipped after a failed read: samples read before the failure then stay in the store without a
  // tree.
  if (result == noError && buildAfterLoad) buildLookup(buildAll);
  if (file.close() != 0) result = fileReadError;
  return result;
}

int DefaultIrradianceMap::save(const char* fileName) {
  if (!fileName) return emptyFileName;
  Win32FileStream file;
  if (file.openWrite(fileName, createOrTruncate) != 0) return fileOpenError;
  const int result = IrradianceMapFile::write(file, *this);
  // Asked while the file is still open. The test below closes the file in every case, because
  // close comes first in the condition, and its failure or an empty file outranks the result of
  // the write.
  const int64_t size = file.getSize();
  if (file.close() != 0 || size <= 0) return fileWriteError;
  return result;
}
