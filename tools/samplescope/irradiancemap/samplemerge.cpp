// Moving samples between maps and out to other code: the walk, the merges and the sample streams
// of DefaultIrradianceMap.
#include "samplescope/irradiancemap/defaultirradiancemap.h"

#include "samplescope/irradiancemap/samplereadstream.h"
#include "samplescope/irradiancemap/samplewritestream.h"
#include "sobrane/progresscallback.h"

namespace {

// Appends the samples it is handed to a map, up to the count the source held when the merge
// began, so that a map merged into itself ends.
class MergeCallback final : public KUtils::IrradianceSampleCallback {
 public:
  MergeCallback(DefaultIrradianceMap& target, int total, KUtils::ProgressCallback* progress)
      : target_(target), total_(total), progress_(progress) {}

  // Adds first and tests afterwards, so a total of 0 would still append one sample; merge()
  // therefore starts no walk for an empty source. Returning 0 ends the walk.
  int processSample(const KUtils::IrradianceSample* sample) override {
    target_.addSample(sample);
    merged_++;
    if (progress_) progress_->setProgress(static_cast<unsigned>(merged_));
    return merged_ < total_ ? 1 : 0;
  }

 private:
  DefaultIrradianceMap& target_;
  int total_;
  KUtils::ProgressCallback* progress_;
  int merged_ = 0;
};

}  // namespace

int DefaultIrradianceMap::iterateSamples(int start, KUtils::IrradianceSampleCallback* callback) {
  // Without a callback nothing is walked: the answer is how many samples remain from start on,
  // which merge() uses as its total.
  if (!callback) return sampleCount() - start;
  if (start < 0) return 0;
  _SequenceBlock<KUtils::IrradianceSample>* block = samples_.first;
  int index = start;
  // Skips whole blocks by their fill. With blocks holding 100 and 50 samples, start 120 lands on
  // index 20 of the second; a start past the last sample runs out of blocks and gives 0 calls.
  while (block && index >= block->used) {
    index -= block->used;
    block = block->next;
  }
  if (!block) return 0;
  SequenceIterator<KUtils::IrradianceSample> walk;
  walk.iterBlock = block;
  walk.iterIndex = index;
  int calls = 0;
  while (const KUtils::IrradianceSample* sample = walk.nextPointer()) {
    // Counted before the call, so the sample at which the callback stops is included in the
    // answer.
    calls++;
    if (!callback->processSample(sample)) break;
  }
  return calls;
}

int DefaultIrradianceMap::merge(KUtils::IrradianceMap* other, KUtils::ProgressCallback* progress) {
  const int total = other->iterateSamples(0, nullptr);
  if (progress) {
    progress->setTotal(static_cast<unsigned>(total));
    progress->setProgress(0);
    progress->startTimer();
  }
  if (total > 0) {
    MergeCallback append(*this, total, progress);
    other->iterateSamples(0, &append);
  }
  if (progress) progress->stopTimer();
  return 0;
}

// Loads into a temporary map first, so a failed load adds nothing here and its error code goes
// back to the caller.
int DefaultIrradianceMap::loadAndMerge(const char* fileName, float stampOffset) {
  DefaultIrradianceMap loaded;
  const int result = loaded.load(fileName, 0, stampOffset);
  if (result == noError) merge(&loaded, nullptr);
  return result;
}

Stream* DefaultIrradianceMap::newSampleReadStream() {
  CriticalSectionLock locked(paramLock_);
  SampleReadStream* stream = new SampleReadStream(this);
  readStreams_.append(stream);
  return stream;
}

void DefaultIrradianceMap::releaseSampleReadStream(Stream* stream) {
  CriticalSectionLock locked(paramLock_);
  for (int i = 0; i < readStreams_.count; i++) {
    if (readStreams_[i] == stream) {
      // The last stream fills the gap, so the list keeps no order.
      readStreams_[i] = readStreams_[readStreams_.count - 1];
      readStreams_.setCount(readStreams_.count - 1);
      break;
    }
  }
  delete stream;
}

Stream* DefaultIrradianceMap::newSampleWriteStream() {
  CriticalSectionLock locked(paramLock_);
  // There is at most one write stream at a time; another can be made only after
  // releaseSampleWriteStream() has cleared the pointer.
  if (writeStream_) return nullptr;
  writeStream_ = new SampleWriteStream(this);
  return writeStream_;
}

void DefaultIrradianceMap::releaseSampleWriteStream(Stream* stream) {
  CriticalSectionLock locked(paramLock_);
  if (stream == writeStream_) writeStream_ = nullptr;
  delete stream;
}
