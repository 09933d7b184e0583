// The core's bucket loop: the regions of a frame handed out in the sequence's bucket order to the
// parts of one parallel job (and to the render servers of a distributed client), each pixel
// sampled into the render channels, each finished region handed to the render callback. On a
// render server the regions come from the job's client and go back to it. Buffers are made once
// per frame; sampling allocates nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/threadslot.h"
#include "sobrane/color.h"
#include "sobrane/pixelsampler.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/regionpool.h"
#include "sobrane/rendercallback.h"
#include "sobrane/shadefragment.h"
#include "sobrane/threadmanager.h"

namespace KUtils {

class DistributedClient;
class KeloImageData;
class KeloRenderer;
class KeloSequenceData;
class KeloThreadData;
class RegionSequence;
class ServerJob;

class BucketRenderer final : public ThreadJob, public SampleAbort {
public:
  explicit BucketRenderer(KeloRenderer& renderer) : renderer(renderer) {}

  // The render threads of a sequence: its thread count, or the processor count for 0.
  static int threadCount(const KeloSequenceData& data);

  // Renders the open frame's regions through the sequence's render callback, with the servers of
  // client (may be null) taking regions beside the render threads. Returns 1 when every region
  // was rendered, 0 when the frame was aborted.
  int render(KeloImageData& image, DistributedClient* client);
  // Samples the pixels of region on render thread threadIndex into its buffers and the thread's
  // region sink; 0 when an abort stopped it.
  int sampleRegion(RegionImage* region, int threadIndex);

  void run(int* abortFlag, int* progressCounter, int partIndex, int partCount) override;
  // Whether the running frame's job was aborted, as render thread threadIndex sees it; false
  // outside a frame's buckets.
  bool aborted(int threadIndex) const override;

private:
  // What one render thread owns for the frame, on cache lines of its own: it writes some of it for
  // every sample.
  struct alignas(cacheLineSize) ThreadState {
    KeloThreadData* threadData = nullptr;
    RegionSink* sink = nullptr;
    RegionImage image;
    ThreadVector<AColor> rgba;
    ThreadVector<ThreadVector<unsigned char>> channelBuffers;
    ThreadVector<void*> bufferPointers;
    ThreadVector<unsigned char> sampleValues, accumulatedValues, filteredValues;
    ShadeFragment sample, accumulated, filtered;
    PixelSamples spread;
    int* abortFlag = nullptr;        // the running job's; read and written atomically
    int* progressCounter = nullptr;  // the running job's regions done; added to atomically
  };

  KeloRenderer& renderer;
  PixelSamplerSettings settings;
  ChannelLayout layout;
  std::vector<RenderChannel*> channelPointers;
  // The channels whose values accumulate (channelKindAccumulated): their filtered value is their
  // accumulated one per unit weight.
  std::vector<int> weightedChannels;
  std::vector<ThreadState> threads;
  RegionSequence* order = nullptr;
  RegionPool pool;
  // The client's job while this server renders a frame of it, else null.
  ServerJob* job = nullptr;
  int imageWidth = 0, imageHeight = 0;
  int64_t maxRegionArea = 0;
  std::atomic<bool> frameAborted{false};
  // The running job's count of finished regions, which the servers' regions add to as well;
  // guarded by countLock, null outside the job.
  int* jobProgress = nullptr;
  std::mutex countLock;
  int regionsDone = 0;
  uint64_t samplesTaken = 0;
  uint32_t frameSeed = 0;
  size_t regionPixels = 0;  // of the largest region

  // The channels and the render threads' states for regions of at most maxWidth x maxHeight.
  void prepareThreads(int numThreads, int maxWidth, int maxHeight);
  // A render thread's buffers for such regions, made by the thread itself as it starts: their
  // first writes fault their pages in, which costs less spread over the threads than on the one
  // that starts them.
  void prepareBuffers(ThreadState& state);
  bool aborted(const ThreadState& state) const;
  void abort(ThreadState& state);
  void renderRegion(SequenceRegion& region, int threadIndex);
  // A region that a render server finished.
  void remoteRegionDone();
  uint64_t samplePixel(ThreadState& state, int x, int y, int threadIndex);
  void traceSample(ThreadState& state, double sx, double sy, float time, float lens, uint32_t seed,
                   int index, int threadIndex);
};

}  // namespace KUtils
