// The system's irradiance map: the sample store of the global-illumination cache with its
// parameters, lookup tree, sample sizes, file and sample streams. Render threads may add samples
// at once; building the lookup, emptying, loading, saving and merging take no map-wide lock, and
// their callers keep them apart from every other operation on the map.
#pragma once

#include "foundation/criticalsection.h"
#include "foundation/sequence.h"
#include "samplescope/irradiancemap/irradiancemap.h"
#include "samplescope/irradiancemap/sampletree.h"
#include "samplescope/irradiancemap/slotreadwritelock.h"
#include "sobrane/box.h"
#include "sobrane/irradiancemapparams.h"
#include "sobrane/irradiancesample.h"
#include "sobrane/table.h"

#include <vector>

class SampleFilter;
class SampleReadStream;
class SampleWriteStream;
struct QuadrantQuery;
struct SampleQuery;

class DefaultIrradianceMap final : public KUtils::IrradianceMap {
 public:
  static constexpr int samplesPerBlock = 20000;
  // Group tags from here on get no box of their own: their searches run over all of space, which
  // finds the same samples, since the filter keeps them to their group.
  static constexpr int maxGroupBoxes = 1 << 20;

  // No samples, no tree, the default parameters, one lock slot and the lock in use.
  DefaultIrradianceMap();
  // Detaches the streams still open, which answer -1 from then on, and frees the samples.
  ~DefaultIrradianceMap();
  DefaultIrradianceMap(const DefaultIrradianceMap&) = delete;
  DefaultIrradianceMap& operator=(const DefaultIrradianceMap&) = delete;

  // Keeps params with its derived values as the working parameters; clearSamples empties the map
  // as freeMem does. The lock gets threadCount slots (at least one) and is used when threadCount
  // is above 1. Not while other threads use the map.
  void setParameters(int threadCount, const KUtils::IrradianceMapParams* params, int clearSamples) override;
  // The working parameters; what a caller writes there is seen by the next buildLookup.
  KUtils::IrradianceMapParams* getParameters() override { return &workingParams_; }
  // The parameter block of the last current-version file loaded; the defaults before.
  KUtils::IrradianceMapParams* getFileParameters() override { return &fileParams_; }

  // Appends a copy of the sample, bit for bit; it keeps its address until the map is emptied.
  // When a new block cannot be allocated, throws the text "[_SequenceBlock] Could not allocate
  // memory" with the samples stored so far unchanged.
  void addSample(const KUtils::IrradianceSample* sample) override;
  // Frees every sample, the tree and the group boxes; parameters, lock and streams stay. Answers 0.
  int freeMem() override;

  // Builds the tree over the current samples; with limit buildAll and an overlapping or
  // density-based lookup type it then sizes every sample by a neighbour search and builds the
  // tree anew over the spheres or sizes. Throws as addSample when a node block cannot be had.
  void buildLookup(int limit) override;

  // Black, whatever the samples: render-time interpolation is the core's.
  KUtils::Color lookupColor(KUtils::KeloContext& context, KUtils::IrradianceSampleEvaluator* evaluator, float glossiness,
                            const KUtils::Color* filter, int flags) override;
  KUtils::Color lookupColor2(KUtils::KeloContext& context, KUtils::IrradianceSampleEvaluator* evaluator, float glossiness,
                             const KUtils::Color* filter, int flags) override;

  // The map file (irradiancemapfile.h), opened by name; a file that reads but cannot be closed
  // answers fileReadError, one that cannot be closed after writing or is left empty
  // fileWriteError.
  int load(const char* fileName, int buildAfterLoad, float stampOffset) override;
  int save(const char* fileName) override;
  const char* getErrorText(int code) override;

  int merge(KUtils::IrradianceMap* other, KUtils::ProgressCallback* progress) override;
  int loadAndMerge(const char* fileName, float stampOffset) override;
  // Walks the store from index start without a lock: samples appended behind the walk's position
  // are visited. A negative start finds no sample.
  int iterateSamples(int start, KUtils::IrradianceSampleCallback* callback) override;

  // Stream creation and release hold the parameter lock.
  Stream* newSampleReadStream() override;
  void releaseSampleReadStream(Stream* stream) override;
  Stream* newSampleWriteStream() override;
  void releaseSampleWriteStream(Stream* stream) override;

  // findNearestSamples over the map's tree under a read lock of threadIndex's slot.
  void findNearestSamples(int threadIndex, SampleQuery* query, const SampleFilter* filter,
                          const KUtils::Box* searchBox);

  int sampleCount() const { return samples_.count; }
  // An iterator over the samples in the order added.
  SequenceIterator<KUtils::IrradianceSample> sampleIterator() const;
  // The store's first block, null when it has none; blocks in store order follow by next.
  const _SequenceBlock<KUtils::IrradianceSample>* firstSampleBlock() const { return samples_.first; }
  const SampleTree& tree() const { return tree_; }
  // Box g bounds the positions of group g's samples, after a buildLookup with separate groups.
  const std::vector<KUtils::Box>& groupBoxes() const { return groupBoxes_; }
  bool multiThreaded() const { return multiThreaded_; }
  SlotReadWriteLock& lock() { return lock_; }

 private:
  Sequence<KUtils::IrradianceSample> samples_;
  SampleTree tree_;
  SlotReadWriteLock lock_;
  bool multiThreaded_ = true;
  CriticalSection paramLock_;
  KUtils::IrradianceMapParams workingParams_;
  KUtils::IrradianceMapParams fileParams_;
  std::vector<KUtils::Box> groupBoxes_;
  SampleWriteStream* writeStream_ = nullptr;
  KUtils::Table<SampleReadStream*, 100> readStreams_;

  std::vector<KUtils::IrradianceSample*> samplesInStoreOrder();
  void buildGroupBoxes();
  // The sample-size pass: every sample in store order gets its size from its neighbours in the
  // current tree (samplesizes.cpp).
  void sizeSamples();
  void sizeOverlapping(KUtils::IrradianceSample& sample, QuadrantQuery& query);
  void sizeDensityBased(KUtils::IrradianceSample& sample, SampleQuery& query);
};
