// The irradiance map as its users drive it: a store of irradiance samples with its parameters,
// lookup structure, file and sample streams, behind a table of eighteen operations whose order is
// binding. Maps come from newDefaultIrradianceMap and go back through deleteDefaultIrradianceMap
// only: the interface has no virtual destructor. The core stand-in keeps a narrower interface of
// its own under this name (sobrane/irradiancemap.h); the two never meet in one program, since the
// tools link no core.
#pragma once

#include "sobrane/color.h"
#include "sobrane/irradiancemapparams.h"
#include "sobrane/irradiancesample.h"

class Stream;

namespace KUtils {

class KeloContext;
class ProgressCallback;
// The render-time caller's evaluator of missing samples; opaque here, since this map's lookups
// answer black.
class IrradianceSampleEvaluator;

// Hands out a map's samples one at a time, in store order.
class IrradianceSampleCallback {
 public:
  // Nonzero asks for the next sample, 0 ends the walk.
  virtual int processSample(const IrradianceSample* sample) = 0;

 protected:
  ~IrradianceSampleCallback() = default;
};

class IrradianceMap {
 public:
  // The answers of the file operations; getErrorText gives their texts.
  enum Error {
    noError = 0,
    emptyFileName = -1,
    fileOpenError = -2,
    fileFormatError = -3,
    fileReadError = -4,
    fileWriteError = -5,
  };
  // The limit of buildLookup that also sizes the samples; every caller passes it.
  static constexpr int buildAll = 0x7fff;

  // Keeps params with its derived values as the working parameters; clearSamples frees every
  // sample first. The store's lock gets threadCount slots and is used above one thread.
  virtual void setParameters(int threadCount, const IrradianceMapParams* params, int clearSamples) = 0;
  // Frees every sample and the lookup structure; parameters stay. Answers 0.
  virtual int freeMem() = 0;
  // The render-time lookups.
  virtual Color lookupColor(KeloContext& context, IrradianceSampleEvaluator* evaluator, float glossiness,
                            const Color* filter, int flags) = 0;
  virtual Color lookupColor2(KeloContext& context, IrradianceSampleEvaluator* evaluator, float glossiness,
                             const Color* filter, int flags) = 0;
  // Builds the lookup structure over the current samples; buildAll also sizes the samples.
  virtual void buildLookup(int limit) = 0;
  // Replaces the samples by the file's and its parameter block into the file parameters; then
  // buildLookup(buildAll) when buildAfterLoad. Samples of a current file get stampOffset added to
  // their stamp. Answers an Error.
  virtual int load(const char* fileName, int buildAfterLoad, float stampOffset) = 0;
  // The file parameters: the defaults until a current file has been loaded.
  virtual IrradianceMapParams* getFileParameters() = 0;
  // Writes the samples and the working parameters in the current file version. Answers an Error.
  virtual int save(const char* fileName) = 0;
  // Appends every sample of other, unchanged (those it holds when the merge starts); reports
  // progress when progress is not null. Answers 0.
  virtual int merge(IrradianceMap* other, ProgressCallback* progress) = 0;
  // The text of an Error; "Unknown error" for any other code. Never null.
  virtual const char* getErrorText(int code) = 0;
  // The working parameters; what a caller writes there is seen by the next buildLookup.
  virtual IrradianceMapParams* getParameters() = 0;
  // With a callback: calls it for the samples from index start on until it answers 0, and
  // answers the number of calls. Without: the sample count minus start.
  virtual int iterateSamples(int start, IrradianceSampleCallback* callback) = 0;
  // Appends a copy of the sample.
  virtual void addSample(const IrradianceSample* sample) = 0;
  // A new stream that reads the samples as bytes, not yet opened; several may exist.
  virtual Stream* newSampleReadStream() = 0;
  // Forgets and destroys a stream of newSampleReadStream.
  virtual void releaseSampleReadStream(Stream* stream) = 0;
  // A new stream that turns every 84 bytes written into a sample, not yet opened; null while
  // the map has one already.
  virtual Stream* newSampleWriteStream() = 0;
  // Forgets and destroys a stream of newSampleWriteStream.
  virtual void releaseSampleWriteStream(Stream* stream) = 0;
  // Loads the file into a temporary map and merges that into this one; parameters stay, and a
  // failed load leaves this map as it was. Answers load's Error.
  virtual int loadAndMerge(const char* fileName, float stampOffset) = 0;

 protected:
  ~IrradianceMap() = default;
};

// A new map with no samples and the default parameters; null when no memory can be had.
IrradianceMap* newDefaultIrradianceMap();
// Frees a map of newDefaultIrradianceMap, detaching its streams still open first; null is
// ignored.
void deleteDefaultIrradianceMap(IrradianceMap* map);

}  // namespace KUtils
