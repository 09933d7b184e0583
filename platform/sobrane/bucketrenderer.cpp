/*
 * Renders a frame by handing its regions to parallel render threads and sampling their pixels into
 * render channels. render prepares the bucket order, the region pool, the channel layout and one
 * state per thread, then starts a job whose parts execute run. Each part takes regions until none
 * is left or an abort shows; sampleRegion walks the pixels of one, samplePixel blends the weighted
 * results that traceSample brings back. The finished-region counts and the job's counter pointer
 * are shared under countLock, while buffers belong to one thread each.
 */
#include "sobrane/bucketrenderer.h"

#include "sobrane/drclient.h"
#include "sobrane/drserver.h"
#include "sobrane/kelocontext.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/kelothreaddata.h"
#include "sobrane/progresscallback.h"
#include "sobrane/qmcsampler.h"
#include "sobrane/regionsequence.h"
#include "sobrane/renderchannel.h"

#include "windows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace KUtils {

namespace {

// Gives a context back to its pool also when tracing throws.
class ContextLease {
public:
  explicit ContextLease(KeloContext* context) : context(context) {}
  ~ContextLease() { context->releaseContext(); }
  // A copy would release the same context a second time.
  ContextLease(const ContextLease&) = delete;
  ContextLease& operator=(const ContextLease&) = delete;

private:
  KeloContext* context;
};

}  // namespace

// Zero and negative counts both fall through to the processor count, and the result is at least 1
// so that the job has a part to run. GetSystemInfo counts the processors of the current processor
// group, which holds at most 64.
int BucketRenderer::threadCount(const KeloSequenceData& data) {
  if (data.numThreads > 0) return data.numThreads;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max(1, static_cast<int>(info.dwNumberOfProcessors));
}

int BucketRenderer::render(KeloImageData& image, DistributedClient* client) {
  KeloSequenceData& data = *renderer.getSequenceData();
  const KeloFrameData& frame = *renderer.getFrameData();
  const KeloSequenceParams& params = data.params;
  ProgressCallback* progress = data.progress;
  RenderCallback* callback = data.regionDoneCallback;
  // The counting loop below uses regionCount as its index, so it relies on this reset to start at
  // the first region.
  image = KeloImageData();
  image.width = frame.imageWidth;
  image.height = frame.imageHeight;
  order = data.regionSequence;
  if (!order) {
    if (progress) progress->logMessage(0, 0, "%s", "No bucket order in the sequence data; nothing rendered.\n");
    image.aborted = 1;
    return 0;
  }

  int x0 = 0, y0 = 0, width = frame.imageWidth, height = frame.imageHeight;
  // Both sides must be positive for the region to replace the whole image: 200 x 0 still renders
  // the full frame.
  if (frame.regionWidth > 0 && frame.regionHeight > 0) {
    x0 = frame.regionX;
    y0 = frame.regionY;
    width = frame.regionWidth;
    height = frame.regionHeight;
  }
  order->init(x0, y0, width, height, std::max(1, params.system_region_x), std::max(1, params.system_region_y),
              params.system_region_meaning);
  order->build();
  order->reset(params.system_region_sequence_reverse);
  int maxWidth = 0, maxHeight = 0;
  // One pass over the whole order counts the regions and finds the largest width and height, each
  // on its own. Regions of 64 x 32 and 48 x 48 give 64 x 48, so a buffer of 3072 pixels holds
  // either.
  while (SequenceRegion* region = order->getRegion(image.regionCount)) {
    maxWidth = std::max(maxWidth, region->x1 - region->x0);
    maxHeight = std::max(maxHeight, region->y1 - region->y0);
    image.regionCount++;
  }
  pool.start(order);
  job = activeServerJob();
  imageWidth = frame.imageWidth;
  imageHeight = frame.imageHeight;
  // The cast comes before the product, so that the area is computed in 64 bits.
  maxRegionArea = static_cast<int64_t>(maxWidth) * maxHeight;
  // A cancel of an earlier frame must not stop this one.
  frameAborted = false;
  if (client && client->serverCount() == 0) client = nullptr;

  settings = PixelSamplerSettings::fromParams(params, data.imageFilter);
  layout.init(data.renderChannels.channels);
  // With time-independent sampling each frame starts from seed 0, so a pixel repeats its sample
  // pattern from frame to frame; otherwise the frame number changes it.
  frameSeed = params.qmc_timeIndependent ? 0u : hashCombine(0u, static_cast<uint32_t>(frame.frameNumber));
  int numThreads = threadCount(data);
  // Must come before the sinks are made: it sizes threads, which they are stored in, and clears
  // the sink pointers.
  prepareThreads(numThreads, maxWidth, maxHeight);
  regionsDone = 0;
  samplesTaken = 0;

  if (callback) {
    callback->init(&renderer);
    callback->start(0);
    callback->beginImage(&image);
    for (int i = 0; i < numThreads; i++) threads[i].sink = callback->newRegionSink(i);
  }
  // A cancel that is already pending skips the servers and the render threads, yet the callbacks
  // below still see the image end.
  int aborted = progress && progress->checkAbort();
  if (progress) {
    // The percentage counts finished regions.
    progress->setTitle("Rendering image");
    progress->setTotal(static_cast<unsigned>(image.regionCount));
    progress->setProgress(0);
  }
  // The servers draw from the same pool as the local threads. The first function counts a region
  // they finish, the second tells the client of a cancel.
  if (client && !aborted)
    client->beginFrame(
        pool, layout, callback, [this] { remoteRegionDone(); }, [this] { return frameAborted.load(); });
  if (!aborted) aborted = data.threadManager->runParallel(numThreads, this, progress, 1);
  // A cancel ends the servers' share of the frame too: they get no more regions.
  if (aborted) frameAborted = true;
  {
    // The job's counter ends with the job; regions still arriving only count as done.
    std::lock_guard<std::mutex> guard(countLock);
    jobProgress = nullptr;
  }
  // The counts are read below without the lock, which relies on no server region coming in after
  // this call.
  if (client) client->endFrame();
  // A server renders the regions its client hands it, not the whole image.
  if (job) image.regionCount = job->broken() ? image.regionCount : regionsDone;
  job = nullptr;
  image.regionsDone = regionsDone;
  image.sampleCount = samplesTaken;
  // A shortfall counts as an abort even without a cancel: 118 of 120 regions done makes render
  // return 0.
  image.aborted = aborted || regionsDone < image.regionCount;
  if (callback) {
    for (ThreadState& state : threads)
      if (state.sink) callback->deleteRegionSink(state.sink);
    callback->endImage(0);
    callback->done(0);
  }
  // The sinks are deleted by now; no state may keep a pointer to one into the next frame.
  for (ThreadState& state : threads) state.sink = nullptr;
  return image.aborted ? 0 : 1;
}

void BucketRenderer::prepareThreads(int numThreads, int maxWidth, int maxHeight) {
  int numChannels = layout.getNumChannels();
  // Null channels keep their slot, so an index means the same channel here, in the layout and in
  // the buffers.
  channelPointers.assign(numChannels, nullptr);
  for (int i = 0; i < numChannels; i++) channelPointers[i] = layout.getChannel(i);
  weightedChannels.clear();
  for (int i = 0; i < numChannels; i++)
    if (channelPointers[i] && channelPointers[i]->getKind() == channelKindAccumulated) weightedChannels.push_back(i);
  regionPixels = static_cast<size_t>(maxWidth) * static_cast<size_t>(maxHeight);
  // resize keeps the states left from the last frame, hence each pointer below is set anew.
  threads.resize(numThreads);
  for (int t = 0; t < numThreads; t++) {
    ThreadState& state = threads[t];
    state.threadData = renderer.getThreadData(t);
    state.sink = nullptr;
    // Until run stores the job's flag, a null pointer reads as not aborted.
    state.abortFlag = nullptr;
    state.progressCounter = nullptr;
  }
}

// Sizes the buffers for the largest region, so that smaller ones fit without another allocation.
// Pointers are taken only once their vector has its final size, as assign may move the storage. A
// channel with 12-byte values and 3072 pixels gets 36864 bytes.
void BucketRenderer::prepareBuffers(ThreadState& state) {
  const int numChannels = static_cast<int>(channelPointers.size());
  const size_t pixels = regionPixels;
  state.rgba.assign(pixels, AColor(0.0f, 0.0f, 0.0f, 0.0f));
  state.channelBuffers.resize(numChannels);
  state.bufferPointers.assign(numChannels, nullptr);
  for (int i = 0; i < numChannels; i++) {
    state.channelBuffers[i].assign(pixels * static_cast<size_t>(layout.getSize(i)), 0);
    state.bufferPointers[i] = state.channelBuffers[i].data();
  }
  state.sampleValues.assign(layout.getBlockSize(), 0);
  state.accumulatedValues.assign(layout.getBlockSize(), 0);
  // Only channels that are weighted per pixel need a filtered value apart from their sum.
  state.filteredValues.assign(weightedChannels.empty() ? 0 : layout.getBlockSize(), 0);
  state.sample.bind(&layout, state.sampleValues.data());
  state.accumulated.bind(&layout, state.accumulatedValues.data());
  // Without weighted channels the filtered fragment shares the accumulated block, which saves
  // samplePixel a copy per pixel.
  state.filtered.bind(&layout,
                      weightedChannels.empty() ? state.accumulatedValues.data() : state.filteredValues.data());
  // These pointers hold for the whole frame; renderRegion changes just the rectangle and the
  // stride.
  state.image.rgba = state.rgba.data();
  state.image.numChannels = numChannels;
  state.image.channels = channelPointers.data();
  state.image.buffers = state.bufferPointers.data();
}

bool BucketRenderer::aborted(const ThreadState& state) const {
  // A server stops as well once its client has gone.
  return (state.abortFlag && std::atomic_ref<int>(*state.abortFlag).load(std::memory_order_relaxed) != 0) ||
         (job && job->broken());
}

// The range check makes an index such as -1, or one past the last thread, read as not aborted.
bool BucketRenderer::aborted(int threadIndex) const {
  return threadIndex >= 0 && static_cast<size_t>(threadIndex) < threads.size() && aborted(threads[threadIndex]);
}

// Stops everyone who works on the frame: the job's flag ends the render threads, frameAborted
// reaches the client's servers. Both are set before the wake, so that a thread waiting in the pool
// finds the abort when it checks its condition again.
void BucketRenderer::abort(ThreadState& state) {
  std::atomic_ref<int>(*state.abortFlag).store(1, std::memory_order_relaxed);
  frameAborted = true;
  pool.wake();
  if (ProgressCallback* progress = renderer.getSequenceData()->progress) progress->setAbort(1);
}

// partIndex doubles as the render thread's index, so no two parts of the job share a state.
void BucketRenderer::run(int* jobAbortFlag, int* progressCounter, int partIndex, int) {
  ThreadState& state = threads[partIndex];
  state.abortFlag = jobAbortFlag;
  state.progressCounter = progressCounter;
  prepareBuffers(state);
  {
    // remoteRegionDone may read the pointer at this moment from another thread.
    std::lock_guard<std::mutex> guard(countLock);
    jobProgress = progressCounter;
  }
  while (!aborted(state)) {
    SequenceRegion region;
    // The buffers hold at most maxRegionArea pixels, so the job gets that limit along with the
    // image size. Either source ends the part by returning false; the pool also checks the abort
    // while it hands out a region.
    if (job ? !job->nextRegion(region, imageWidth, imageHeight, maxRegionArea)
            : !pool.takeLocal(region, [&] { return aborted(state); }))
      return;
    // A region that throws ends the whole frame. It is never counted as done, and the abort below
    // stops this loop at its next check, even when the report itself threw.
    try {
      renderRegion(region, partIndex);
    } catch (...) {
      // The report may pass the exception on; it must not leave the render thread.
      try {
        if (ProgressCallback* progress = renderer.getSequenceData()->progress)
          progress->reportException(1, "Rendering region");
      } catch (...) {
      }
      abort(state);
    }
  }
}

void BucketRenderer::renderRegion(SequenceRegion& region, int threadIndex) {
  ThreadState& state = threads[threadIndex];
  RenderCallback* callback = renderer.getSequenceData()->regionDoneCallback;
  if (callback) callback->markRegion(region, nullptr);
  RegionImage& image = state.image;
  image.x0 = image.imageX0 = region.x0;
  image.y0 = image.imageY0 = region.y0;
  image.x1 = region.x1;
  image.y1 = region.y1;
  // Rows are packed at the region's own width: a region 48 wide steps 48 values per row even in
  // buffers made for 64.
  image.rowStride = region.x1 - region.x0;
  if (state.sink) state.sink->setRect(region);
  // A region cut short is neither reported, sent to the client nor counted.
  if (!renderer.sampleImage(&image, threadIndex)) return;
  if (callback) callback->regionDone(&image, 0);
  if (job) job->sendRegion(image, layout);
  // The other threads add to this counter too, without holding countLock, so the addition has to
  // be atomic.
  if (state.progressCounter) std::atomic_ref<int>(*state.progressCounter).fetch_add(1, std::memory_order_relaxed);
  // Taken last, so that no thread waits for the lock while the callback runs or the region is
  // sent.
  std::lock_guard<std::mutex> guard(countLock);
  regionsDone++;
}

// Once render has cleared jobProgress, a late region still raises regionsDone but leaves the ended
// job's counter alone.
void BucketRenderer::remoteRegionDone() {
  std::lock_guard<std::mutex> guard(countLock);
  if (jobProgress) std::atomic_ref<int>(*jobProgress).fetch_add(1, std::memory_order_relaxed);
  regionsDone++;
}

int BucketRenderer::sampleRegion(RegionImage* region, int threadIndex) {
  ThreadState& state = threads[threadIndex];
  // Counted locally and added once per region, which keeps the lock out of the pixel loop.
  uint64_t samples = 0;
  int complete = 1;
  // A cancel is honoured within a pixel, as one row can take minutes at high sampling rates.
  for (int y = region->y0; y < region->y1 && complete; y++) {
    for (int x = region->x0; x < region->x1; x++) {
      if (aborted(state)) {
        complete = 0;
        break;
      }
      samples += samplePixel(state, x, y, threadIndex);
    }
  }
  // The last pixel may have stopped between its samples.
  if (aborted(state)) complete = 0;
  std::lock_guard<std::mutex> guard(countLock);
  samplesTaken += samples;
  return complete;
}

uint64_t BucketRenderer::samplePixel(ThreadState& state, int x, int y, int threadIndex) {
  // The seed depends on the frame seed and the pixel alone, so it does not matter which thread
  // takes the region.
  uint32_t seed = hashCombine(hashCombine(frameSeed, static_cast<uint32_t>(x)), static_cast<uint32_t>(y));
  int numChannels = layout.getNumChannels();
  ShadeFragment& sample = state.sample;
  ShadeFragment& sum = state.accumulated;
  for (int i = 0; i < numChannels; i++)
    if (channelPointers[i]) channelPointers[i]->clearBuffer(sum.channelValue(i), 1);
  sum.colour = sum.background = sum.alpha = Color(0.0f, 0.0f, 0.0f);
  sum.weight = 0.0f;
  sum.depth = 0.0f;
  sum.normal = Vector(0.0f, 0.0f, 0.0f);
  state.spread.reset();

  int count = settings.minSamples;
  int taken = 0;
  // count can grow once inside the loop. With a minimum of 4 and a maximum of 16, the check after
  // index 3 may raise it to 16, and then count is no longer below the maximum. A break skips the
  // increment, so taken holds the samples really traced.
  for (int index = 0; index < count; index++, taken++) {
    // One pixel can take many samples: the region is dropped once aborted, so stop here too.
    if (index > 0 && aborted(state)) break;
    double sx, sy;
    float time, lens;
    PixelSamples::position(settings, x, y, seed, index, sx, sy, time, lens);
    float w = PixelSamples::weight(settings, x, y, sx, sy);
    traceSample(state, sx, sy, time, lens, seed, index, threadIndex);
    sum.colour += sample.colour * w;
    sum.background += sample.background * w;
    sum.alpha += sample.alpha * w;
    sum.weight += w;
    sum.depth += sample.depth * w;
    sum.normal += sample.normal * w;
    // Identifiers cannot be averaged, so the first sample decides them for the pixel.
    if (index == 0) {
      sum.renderId = sample.renderId;
      sum.objectIndex = sample.objectIndex;
    }
    Color weightColor(w, w, w);
    for (int i = 0; i < numChannels; i++)
      if (channelPointers[i])
        channelPointers[i]->addWeighted(sum.channelValue(i), sample.channelValue(i), &weightColor, index > 0, 0);
    // The spread is measured on the unweighted colour, background included, so that a noisy
    // background also asks for more samples.
    state.spread.addColor(sample.colour + sample.background);
    // The adaptive rate: once the minimum is taken, a spread above the threshold asks for the rest.
    if (index + 1 == count && count < settings.maxSamples && state.spread.exceeds(settings.threshold))
      count = settings.maxSamples;
  }

  // Dividing by the summed weight turns sums into averages: colours 1.0 and 0.2 with weights 0.5
  // and 1.5 sum to 0.8, and 0.8 / 2 gives 0.4. fabs lets a negative total through; a total near
  // zero yields black instead of huge values.
  float inverse = std::fabs(sum.weight) > 1e-12f ? 1.0f / sum.weight : 0.0f;
  ShadeFragment& pixel = state.filtered;
  pixel.colour = sum.colour * inverse;
  pixel.background = sum.background * inverse;
  pixel.alpha = sum.alpha * inverse;
  pixel.weight = 1.0f;
  pixel.depth = sum.depth * inverse;
  pixel.normal = sum.normal * inverse;
  pixel.renderId = sum.renderId;
  pixel.objectIndex = sum.objectIndex;
  if (!weightedChannels.empty()) {
    // Both blocks have the layout's size. Copying first gives the unweighted channels their
    // accumulated value; the loop then scales just the weighted ones.
    memcpy(state.filteredValues.data(), state.accumulatedValues.data(), state.filteredValues.size());
    const Color inverseWeight(inverse, inverse, inverse);
    for (int i : weightedChannels) channelPointers[i]->multiply(pixel.channelValue(i), &inverseWeight, 0);
  }
  RegionImage& image = state.image;
  int p = image.pixelIndex(x, y);
  // The three alpha components become one by their mean: 1, 1 and 0.4 give 0.8.
  image.rgba[p] = AColor(pixel.colour + pixel.background, (pixel.alpha.r + pixel.alpha.g + pixel.alpha.b) / 3.0f);
  // The core keeps no colour mapping of its own: channels map their final values without a mapper.
  for (int i = 0; i < numChannels; i++)
    if (channelPointers[i]) {
      // Region buffers use the bare value size as their step, without the padding that value
      // blocks have.
      void* value = static_cast<char*>(image.buffers[i]) + p * layout.getSize(i);
      channelPointers[i]->getValue(x, y, value, &sum, &pixel, sum.weight, i);
      channelPointers[i]->mapValue(value, &pixel, nullptr, 0, 0.0, 0.0);
    }
  // The sink gets the raw sums, which still carry their total weight, not the divided pixel.
  if (state.sink) state.sink->addPixel(x, y, &sum);
  return static_cast<uint64_t>(taken);
}

void BucketRenderer::traceSample(ThreadState& state, double sx, double sy, float time, float lens, uint32_t seed,
                                 int index, int threadIndex) {
  ShadeFragment& sample = state.sample;
  // The fragment is reused for every sample, so what the trace leaves unwritten must not keep the
  // last sample's values.
  sample.colour = sample.background = sample.alpha = Color(0.0f, 0.0f, 0.0f);
  sample.weight = 1.0f;
  sample.depth = -1e30f;
  sample.renderId = -1;
  sample.objectIndex = -1;
  sample.normal = Vector(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < layout.getNumChannels(); i++)
    if (channelPointers[i]) channelPointers[i]->zeroValue(sample.channelValue(i), 0);

  KeloContext* context = state.threadData->newContext();
  ContextLease lease(context);
  context->clear(threadIndex, rayFlagCamera, &sample, 1);
  // Seed and index tell this sample's random sequence apart from those of other pixels and of the
  // pixel's other samples.
  context->qmcSeed = seed;
  context->qmcIndex = static_cast<uint32_t>(index);
  context->qmcDimension = 4;  // 0-3 are the sample's position, time and lens
  renderer.traceScreenRay(sx, sy, time, lens, *context);
  // The results are copied out before the lease gives the context back at the end of the function.
  sample.colour = context->resultColor;
  sample.background = context->backgroundColor;
  sample.alpha = context->resultAlpha;
}

}  // namespace KUtils
