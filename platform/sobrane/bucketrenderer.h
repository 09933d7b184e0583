// The core's bucket loop: the regions of a frame handed out in the sequence's bucket order to the
// parts of one parallel job, each pixel sampled into the render channels, each finished region
// handed to the render callback. Buffers are made once per frame; sampling allocates nothing.
#pragma once

#include <mutex>
#include <vector>

#include "sobrane/color.h"
#include "sobrane/pixelsampler.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/rendercallback.h"
#include "sobrane/shadefragment.h"
#include "sobrane/threadmanager.h"

namespace KUtils {

class KeloImageData;
class KeloRenderer;
class KeloSequenceData;
class KeloThreadData;
class RegionSequence;

class BucketRenderer final : public ThreadJob, public SampleAbort {
public:
  explicit BucketRenderer(KeloRenderer& renderer) : renderer(renderer) {}

  // The render threads of a sequence: its thread count, or the processor count for 0.
  static int threadCount(const KeloSequenceData& data);

  // Renders the open frame's regions through the sequence's render callback. Returns 1 when every
  // region was rendered, 0 when the frame was aborted.
  int render(KeloImageData& image);
  // Samples the pixels of region on render thread threadIndex into its buffers and the thread's
  // region sink; 0 when an abort stopped it.
  int sampleRegion(RegionImage* region, int threadIndex);

  void run(int* abortFlag, int* progressCounter, int partIndex, int partCount) override;
  // Whether the running frame's job was aborted, as render thread threadIndex sees it; false
  // outside a frame's buckets.
  bool aborted(int threadIndex) const override;

private:
  // What one render thread owns for the frame.
  struct ThreadState {
    KeloThreadData* threadData = nullptr;
    RegionSink* sink = nullptr;
    RegionImage image;
    std::vector<AColor> rgba;
    std::vector<std::vector<unsigned char>> channelBuffers;
    std::vector<void*> bufferPointers;
    std::vector<unsigned char> sampleValues, accumulatedValues;
    ShadeFragment sample, accumulated, filtered;
    PixelSamples spread;
    int* abortFlag = nullptr;        // the running job's; read and written atomically
    int* progressCounter = nullptr;  // the running job's regions done; added to atomically
  };

  KeloRenderer& renderer;
  PixelSamplerSettings settings;
  ChannelLayout layout;
  std::vector<RenderChannel*> channelPointers;
  std::vector<ThreadState> threads;
  RegionSequence* order = nullptr;
  std::mutex orderLock;              // RegionSequence::next is not thread-safe
  std::mutex countLock;
  int regionsDone = 0;
  uint64_t samplesTaken = 0;
  uint32_t frameSeed = 0;

  void prepareThreads(int numThreads, int maxWidth, int maxHeight);
  bool aborted(const ThreadState& state) const;
  void abort(ThreadState& state);
  void renderRegion(SequenceRegion& region, int threadIndex);
  uint64_t samplePixel(ThreadState& state, int x, int y, int threadIndex);
  void traceSample(ThreadState& state, double sx, double sy, float time, float lens, uint32_t seed,
                   int index, int threadIndex);
};

}  // namespace KUtils
