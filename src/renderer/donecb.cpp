/*
 * Stands between the core renderer and the frame buffer window: it passes calls on to the window's
 * callback, if there is one, and also writes the image to a host bitmap, to the bitmaps of render
 * elements and to the G-buffer. bind sets the bitmap, init chooses window and outputs, and
 * beginImage prepares the layer store. Each thread's sink then collects fragments into that store
 * while regionDone copies finished rows; endImage writes the layers and done lets go of window and
 * bitmap. Changed areas gather in one dirty rectangle under a lock.
 */
#include "renderer/donecb.h"

#include "driver/crashmarker.h"
#include "driver/kelo.h"
#include "driver/sequencedata.h"
#include "foundation/channeltypes.h"
#include "foundation/threadslot.h"
#include "host/coreinterface.h"
#include "renderer/gbufferchannel.h"
#include "renderer/krender.h"
#include "renderer/renderelementoutput.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelovfb.h"
#include "sobrane/regionsequence.h"
#include "sobrane/renderchannel.h"
#include "sobrane/shadefragment.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr const char* sourceFile = ".\\src\\donecb";

void markSite(KUtils::ProgressCallback* holder, int line, const char* label) {
  markCrashSite(holder, sourceFile, line, label);
}

float mean(const KUtils::Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// The pixels of a row that the copy into a bitmap converts before it writes them.
constexpr int copiedPixels = 64;

// The buffer of a channel index in the region's image, null when the index names none.
const void* channelBuffer(const KUtils::RegionImage& region, int index) {
  return index >= 0 && index < region.numChannels ? region.buffers[index] : nullptr;
}

template <class T>
const T* valueAt(const void* buffer, const KUtils::RegionImage& region, int x, int y) {
  return static_cast<const T*>(buffer) + region.pixelIndex(x, y);
}

// One render thread's sink: it forwards every call to the window's sink of the thread and keeps
// the G-buffer layers of the pixels it is given. The sinks are made one after another and each
// writes its run and list for every pixel, so each has cache lines of its own.
class alignas(cacheLineSize) DoneCbSink final : public KUtils::RegionSink {
public:
  DoneCbSink(DoneCb& owner, int layerDepth, KUtils::RegionSink* vfbSink)
      : owner(owner), layerDepth(std::max(layerDepth, 1)), vfbSink(vfbSink) {}
  ~DoneCbSink() override {
    // The window's sink goes back to the callback that made it, so sinks must be deleted before
    // DoneCb::done clears that callback.
    if (vfbSink && owner.getVFBCallback()) owner.getVFBCallback()->deleteRegionSink(vfbSink);
  }

  int flush() override { return vfbSink ? vfbSink->flush() : 0; }
  void setPass(int pass) override {
    if (vfbSink) vfbSink->setPass(pass);
  }
  void getRect(KUtils::SequenceRegion* out) override {
    if (vfbSink) {
      vfbSink->getRect(out);
      return;
    }
    out->x0 = x0;
    out->y0 = y0;
    out->x1 = x1;
    out->y1 = y1;
    out->width = x1 - x0;
    out->height = y1 - y0;
    out->taken = 0;
    out->key = 0;
  }
  void setRect(const KUtils::SequenceRegion& rect) override {
    if (vfbSink) vfbSink->setRect(rect);
    // Kept with a window too, because saveLayers needs the bounds to pick its block of the layer
    // store.
    x0 = rect.x0;
    y0 = rect.y0;
    x1 = rect.x1;
    y1 = rect.y1;
  }
  void addPixel(int x, int y, const KUtils::ShadeFragment* fragments) override {
    if (vfbSink) vfbSink->addPixel(x, y, fragments);
    if (!owner.writesBitmap()) return;
    // Lists are short: each fragment goes in behind those of no greater depth, which orders them
    // as a stable sort would, without its buffer, and leaves a single fragment unsorted.
    sorted.clear();
    for (const KUtils::ShadeFragment* f = fragments; f; f = f->next) {
      const Layer layer{meanDepth(*f), f};
      sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), layer.depth,
                                     [](float depth, const Layer& l) { return depth < l.depth; }),
                    layer);
    }
    // Keeps the layerDepth fragments of greatest depth: with a limit of 2, depths 5, 1 and 3 sort
    // to 1, 3, 5, first is 1, and 3 and 5 remain.
    const size_t first = sorted.size() > static_cast<size_t>(layerDepth) ? sorted.size() - layerDepth : 0;
    for (size_t i = first; i < sorted.size(); i++) {
      const KUtils::ShadeFragment& f = *sorted[i].fragment;
      // Tested after the cut, so a skipped fragment still uses up one of the layerDepth places and
      // fewer layers may be stored.
      if (f.objectIndex == -2 || f.objectIndex == -3) continue;
      owner.getLayerStore().addFragment(x, y, f, owner.getLayerChannels(), &run);
    }
  }
  void beginRow(int y) override {
    if (vfbSink) vfbSink->beginRow(y);
  }
  void endRow(int y) override {
    if (vfbSink) vfbSink->endRow(y);
  }
  int addSamples(int x, int y, int count, const void* samples, int stride) override {
    return vfbSink ? vfbSink->addSamples(x, y, count, samples, stride) : 0;
  }
  // A null buffer asks for the bytes needed; otherwise the result is 1, or 0 when the sink's own
  // layers do not fit. Those layers come first and the window's follow: with 100 and 40 bytes the
  // first call returns 140, and the window's sink later gets the 40 left at offset 100.
  int saveLayers(void* buffer, int size) override {
    const GBufferLayerStore& store = owner.getLayerStore();
    const size_t own = store.blockSize(x0, y0, x1, y1);
    const int vfbSize = vfbSink ? vfbSink->saveLayers(nullptr, 0) : 0;
    if (!buffer) return static_cast<int>(own) + vfbSize;
    if (size < 0 || static_cast<size_t>(size) < own) return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    store.saveBlock(x0, y0, x1, y1, out);
    if (vfbSink) vfbSink->saveLayers(out + own, size - static_cast<int>(own));
    return 1;
  }
  // Reads the parts in the order saveLayers wrote them: the bytes that loadBlock used tell where
  // the window's part begins, and 0 counts as failure.
  int loadLayers(const void* buffer, int size) override {
    if (size < 0) return 0;
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    const size_t used = owner.getLayerStore().loadBlock(in, static_cast<size_t>(size));
    if (used == 0) return 0;
    if (vfbSink) vfbSink->loadLayers(in + used, size - static_cast<int>(used));
    return 1;
  }

private:
  struct Layer {
    float depth;
    const KUtils::ShadeFragment* fragment;
  };

  // Fragments without a weight sort first, so that they are the first ones left out.
  static float meanDepth(const KUtils::ShadeFragment& f) {
    // Depth 6 at weight 0.5 gives 12. A zero weight gives infinity or NaN here, which the next
    // line replaces; a NaN would break the order that upper_bound relies on.
    const float depth = f.depth / f.weight;
    return f.weight > 0.0f && !std::isnan(depth) ? depth : -std::numeric_limits<float>::infinity();
  }

  DoneCb& owner;
  int layerDepth;
  KUtils::RegionSink* vfbSink;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // A member so that its memory is reused from pixel to pixel; its pointers are meant for the
  // current addPixel call alone.
  std::vector<Layer> sorted;
  GBufferLayerStore::RecordRun run;
};

}  // namespace

void DoneCb::bind(Bitmap* target, int server, int mask, KUtils::ProgressCallback* marker) {
  bitmap = target;
  renderServer = server;
  fieldMask = mask;
  markerHolder = marker;
  const int width = bitmap ? bitmap->Width() : 0, height = bitmap ? bitmap->Height() : 0;
  dirty = 0;
  // An empty rectangle turned inside out: for 640 x 480 it is (640, 480) to (0, 0), so the first
  // area inside the bitmap that addDirty adds replaces it whole.
  dirtyX0 = width;
  dirtyY0 = height;
  dirtyX1 = dirtyY1 = 0;
  colourMultiplier = 1.0f;
}

KUtils::RenderCallback* DoneCb::init(KUtils::KeloRenderer* newCore) {
  core = newCore;
  driver = static_cast<Kelo*>(newCore);
  const auto& data = static_cast<const KUtils::SequenceData&>(*core->getSequenceData());
  materialEditor = data.mtlEditRender;
  if (materialEditor || !data.params.output_on) {
    vfbVisible = 0;
    writeBitmap = 1;
  } else {
    vfbVisible = 1;
    // With the window shown, the bitmap is filled only for a file to save or a bake; the
    // conditional applies to the whole || expression.
    writeBitmap = GetCOREInterface()->GetRendSaveFile() || data.bakeNode ? 1 : 0;
  }
  vfb = !renderer ? nullptr : materialEditor ? renderer->getMtlEditVFB() : renderer->getVFB();
  if (data.progress) data.progress->debug("Creating render callback from built-in VFB.");
  vfbCallback = vfb ? vfb->createRenderCallback(vfbVisible) : nullptr;
  // Makes the next start call the window callback's init; later starts skip it.
  vfbNotStarted = 1;
  rgbIndex = channelIndex(rgbColorChannelId);
  alphaIndex = channelIndex(alphaChannelId);
  realIndex = channelIndex(unclampedColorChannelId);
  return vfbCallback;
}

void DoneCb::done(int flags) {
  bitmap = nullptr;
  dirty = 0;
  dirtyX0 = dirtyY0 = dirtyX1 = dirtyY1 = 0;
  if (!vfbCallback) return;
  vfbCallback->done(flags);
  vfb->releaseRenderCallback(vfbCallback);
  vfbCallback = nullptr;
}

void DoneCb::start(int flags) {
  if (vfbNotStarted) {
    if (vfbCallback) vfbCallback->init(core);
    vfbNotStarted = 0;
  }
  if (vfbCallback) vfbCallback->start(flags);
}

void DoneCb::notify(int code) {
  if (vfbCallback) vfbCallback->notify(code);
}

void DoneCb::beginImage(KUtils::KeloImageData* image) {
  if (vfbCallback) vfbCallback->beginImage(image);
  if (!writeBitmap) {
    // endImage calls writeLayers in this case too, so the layers of an earlier image are dropped
    // here.
    layers.clear();
    return;
  }
  BitmapStorage* storage = bitmap ? bitmap->Storage() : nullptr;
  GBuffer* gbuffer = storage ? storage->GetGBuffer() : nullptr;
  const KUtils::KeloFrameData& frame = *core->getFrameData();
  layers.prepare(gbuffer, static_cast<ULONG>(frame.gbufferChannelMask), frame.bitmapWidth,
                 frame.bitmapHeight, core->getSequenceData()->threadManager);
  // Later passes must keep what earlier ones put into the G-buffer, so only the first clears it.
  if (gbuffer && frame.firstPass) gbuffer->InitBuffer();
  layerChannels.nodeId = channelIndex(nodeIdChannelId);
  layerChannels.materialId = channelIndex(materialIdChannelId);
  layerChannels.materialColor = channelIndex(materialColorChannelId);
  layerChannels.materialTransparency = channelIndex(materialTransparencyChannelId);
  layerChannels.unclampedColor = channelIndex(unclampedColorChannelId);
  layerChannels.velocity = channelIndex(velocityChannelId);
  layerChannels.subPixelWeight = channelIndex(subPixelWeightChannelId);
  layerChannels.uvCoords = channelIndex(uvCoordsChannelId);
}

void DoneCb::endImage(int flags) {
  if (vfbCallback) vfbCallback->endImage(flags);
  layers.writeLayers(fieldMask);
}

// The new sink owns the window's sink of the same thread and hands it back in its destructor,
// which deleteRegionSink runs.
KUtils::RegionSink* DoneCb::newRegionSink(int threadIndex) {
  KUtils::RegionSink* vfbSink = vfbCallback ? vfbCallback->newRegionSink(threadIndex) : nullptr;
  return new DoneCbSink(*this, GetMaximumGBufferLayerDepth(), vfbSink);
}

void DoneCb::deleteRegionSink(KUtils::RegionSink* sink) { delete sink; }

void DoneCb::regionUpdated(KUtils::RegionImage* region, int flags) {
  if (vfbCallback) vfbCallback->regionUpdated(region, flags);
  if (!materialEditor && !renderServer) addDirty(region->x0, region->y0, region->x1, region->y1);
}

void DoneCb::regionDone(KUtils::RegionImage* region, int flags) {
  markSite(markerHolder, __LINE__, "DoneCb::regionDone()");
  if (vfbCallback) vfbCallback->regionDone(region, flags);
  // Without a bitmap there is nothing to write into.
  if (!writeBitmap || !bitmap || !region) return;
  // Mask 3 copies rows in place, 1 onto even rows and 2 onto odd ones: region row 5 goes to 5, 10
  // or 11.
  if (fieldMask != 1 && fieldMask != 2 && fieldMask != 3) return;
  for (int row = region->y0; row < region->y1; row++)
    copyRow(*region, row, fieldMask == 3 ? row : fieldMask == 1 ? 2 * row : 2 * row + 1);
  // Region rows 4 to 7 give the range 8 to 16 for mask 1 and 9 to 17 for mask 2, end excluded,
  // with the other field's rows in between.
  if (fieldMask == 3)
    addDirty(region->x0, region->y0, region->x1, region->y1);
  else
    addDirty(region->x0, 2 * region->y0 + (fieldMask == 2), region->x1, 2 * region->y1 + (fieldMask == 2));
  markSite(markerHolder, __LINE__, "DoneCb::regionDone(), finished copying region");
}

void DoneCb::copyRow(const KUtils::RegionImage& region, int row, int bitmapRow) {
  const int width = bitmap->Width();
  // Rows and columns outside the bitmap are cut off here, because the writes to realPixels below
  // go straight to memory.
  if (bitmapRow < 0 || bitmapRow >= bitmap->Height()) return;
  const int x0 = std::max(region.x0, 0), x1 = std::min(region.x1, width);
  if (x0 >= x1) return;
  RealPixel* realPixels = nullptr;
  if (BitmapStorage* storage = bitmap->Storage(); storage && (storage->ChannelsPresent() & BMM_CHAN_REALPIX)) {
    ULONG type = 0;
    realPixels = static_cast<RealPixel*>(storage->GetChannel(GB_REALPIX, type));
  }
  const void* rgb = channelBuffer(region, rgbIndex);
  const void* alpha = channelBuffer(region, alphaIndex);
  const void* real = channelBuffer(region, realIndex);
  // Each call has its own pixels, so threads copy their regions at once.
  BMM_Color_fl pixels[copiedPixels];
  // Columns 0 to 150 go out as 0 to 64, 64 to 128 and 128 to 150, so the fixed buffer is not
  // overrun.
  for (int start = x0; start < x1; start += copiedPixels) {
    const int end = std::min(x1, start + copiedPixels);
    for (int x = start; x < end; x++) {
      BMM_Color_fl& pixel = pixels[x - start];
      if (rgb && alpha) {
        const KUtils::Color& c = *valueAt<KUtils::Color>(rgb, region, x, row);
        const float m = colourMultiplier;
        pixel = {m * c.r, m * c.g, m * c.b, mean(*valueAt<KUtils::Color>(alpha, region, x, row))};
      } else {
        pixel = BMM_Color_fl();
      }
      if (realPixels) {
        const KUtils::Color c = real ? *valueAt<KUtils::Color>(real, region, x, row) : KUtils::Color(0, 0, 0);
        // The channel is one array of rows as wide as the bitmap. The cast comes before the
        // product, so that large images do not overflow int.
        realPixels[static_cast<size_t>(bitmapRow) * width + x] = MakeRealPixel(c.r, c.g, c.b);
      }
    }
    bitmap->PutPixels(start, bitmapRow, end - start, pixels);
  }
  copyElements(region, row, bitmapRow, x0, x1, static_cast<const KUtils::Color*>(alpha));
}

void DoneCb::copyElements(const KUtils::RegionImage& region, int row, int bitmapRow, int x0, int x1,
                          const KUtils::Color* alpha) {
  BMM_Color_fl pixels[copiedPixels];
  // The columns and the row come already clipped from copyRow. Channels without a buffer, a
  // RenderElementOutput or a bitmap are passed over.
  for (int i = region.numChannels - 1; i >= 0; i--) {
    KUtils::RenderChannel* channel = region.channels[i];
    if (!region.buffers[i] || !channel) continue;
    auto* output = static_cast<RenderElementOutput*>(channel->findInterface(RenderElementOutput::id));
    Bitmap* target = output ? output->getBitmap() : nullptr;
    if (!target) continue;
    const int size = getChannelTypeSize(channel->getValueType());
    for (int start = x0; start < x1; start += copiedPixels) {
      const int end = std::min(x1, start + copiedPixels);
      for (int x = start; x < end; x++) {
        const float a = alpha ? mean(*valueAt<KUtils::Color>(alpha, region, x, row)) : 1.0f;
        output->putPixel(x, bitmapRow, region.getValue(i, size, x, row), &pixels[x - start], a);
      }
      target->PutPixels(start, bitmapRow, end - start, pixels);
    }
  }
}

void DoneCb::fillRect(const KUtils::Color& colour, const KUtils::Color& alphaColour, int x0, int y0,
                      int x1, int y1) {
  if (materialEditor) return;
  if (vfbCallback) vfbCallback->fillRect(colour, alphaColour, x0, y0, x1, y1);
  if (!writeBitmap || !bitmap) return;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, bitmap->Width());
  y1 = std::min(y1, bitmap->Height());
  // Needed before the vector is made: a negative width would turn into a huge size. An empty range
  // of rows just skips the loop.
  if (x0 >= x1) return;
  std::vector<BMM_Color_fl> row(static_cast<size_t>(x1 - x0),
                                BMM_Color_fl{colour.r, colour.g, colour.b, mean(alphaColour)});
  for (int y = y0; y < y1; y++) bitmap->PutPixels(x0, y, x1 - x0, row.data());
}

void DoneCb::refreshRect(int x0, int y0, int x1, int y1) {
  if (materialEditor) return;
  if (vfbCallback) vfbCallback->refreshRect(x0, y0, x1, y1);
  if (writeBitmap && bitmap) addDirty(x0, y0, x1, y1);
}

void DoneCb::markRegion(const KUtils::SequenceRegion& rect, const char* label) {
  if (materialEditor) return;
  if (vfbCallback) vfbCallback->markRegion(rect, label);
  // Marks would stay in a bitmap that regionDone does not overwrite.
  if (!writeBitmap || !bitmap || fieldMask != 3) return;
  const int x0 = rect.x0, y0 = rect.y0, x1 = rect.x1, y1 = rect.y1;
  const int half = (x1 - x0) / 2;
  // Draws the white top and bottom edges from both corners to the middle: a width of 64 gives half
  // 32, so j covers columns 0 to 31 and 63 down to 32.
  for (int j = 0; j < half; j++) {
    putMarker(x0 + j, y0, true);
    putMarker(x1 - 1 - j, y0, true);
    putMarker(x0 + j, y1 - 1, true);
    putMarker(x1 - 1 - j, y1 - 1, true);
  }
  // A black line one row inside the white one, from j = 1 so that the corner columns stay white.
  // The clamps hold it inside a flat region: y0 10 and y1 11 give row 10 for both.
  for (int j = 1; j < half; j++) {
    const int below = std::min(y1 - 1, y0 + 1), above = std::max(y0, y1 - 2);
    putMarker(x0 + j, below, false);
    putMarker(x1 - 1 - j, below, false);
    putMarker(x0 + j, above, false);
    putMarker(x1 - 1 - j, above, false);
  }
  // The sides are marked only near the corners, over at most 5 rows or half the height: 64 rows
  // give 5, 6 rows give 3.
  const int n = std::min((y1 - y0) / 2, 5);
  const int right = std::max(x0, x1 - 1);
  for (int i = 0; i < n; i++) {
    putMarker(x0, std::min(y0 + i, y1), true);
    putMarker(x0, std::max(y1 - 1 - i, y0), true);
    putMarker(right, std::min(y0 + i, y1), true);
    putMarker(right, std::max(y1 - 1 - i, y0), true);
  }
  const int leftInner = std::min(x0 + 1, x1), rightInner = std::max(x0, x1 - 2);
  // Black beside the white sides, ending one row earlier: with n = 5 white takes offsets 0 to 4
  // and black 1 to 3.
  for (int i = 1; i < n - 1; i++) {
    putMarker(leftInner, std::min(y0 + i, y1), false);
    putMarker(leftInner, std::max(y0, y1 - 1 - i), false);
    putMarker(rightInner, std::min(y1, y0 + i), false);
    putMarker(rightInner, std::max(y0, y1 - 1 - i), false);
  }
  addDirty(x0, y0, x1, y1);
}

// The caller must have checked bitmap. Alpha takes the same value as the colour, so black marks
// have alpha 0.
void DoneCb::putMarker(int x, int y, bool white) {
  const WORD v = white ? 0xFFFF : 0;
  const BMM_Color_64 pixel{v, v, v, v};
  bitmap->PutPixels(x, y, 1, &pixel);
}

int DoneCb::query(int what) {
  // In the material editor the answer is its nonzero flag whatever was asked, and the window is
  // not consulted.
  if (materialEditor) return materialEditor;
  return vfbCallback ? vfbCallback->query(what) : 0;
}

int DoneCb::queryValue(int what) { return vfbCallback ? vfbCallback->queryValue(what) : 0; }

// Grows the rectangle to take in the new area, end excluded. Render threads can get here at once
// through regionDone, hence the lock; bind and done reset the fields without it, so they must not
// run at the same time.
void DoneCb::addDirty(int x0, int y0, int x1, int y1) {
  CriticalSectionSpinLock guard(lock);
  dirty = 1;
  dirtyX0 = std::min(dirtyX0, x0);
  dirtyY0 = std::min(dirtyY0, y0);
  dirtyX1 = std::max(dirtyX1, x1);
  dirtyY1 = std::max(dirtyY1, y1);
}

int DoneCb::channelIndex(int channelId) const { return driver ? driver->getRenderChannelIndex(channelId) : -1; }
