// The region-done callback: how the core hands the rendered image back to the host. Every call
// is forwarded to the render callback of the renderer's frame buffer window; finished regions are
// also copied into the host bitmap that frame rendering bound (colour and alpha, the real-pixel
// G-buffer channel, the render elements' bitmaps), the fragments of every pixel become the
// bitmap's G-buffer layers, and bucket markers are drawn as buckets start. The changed part of
// the bitmap is kept as a dirty rectangle for the window to repaint.
//
// The core calls regionDone, markRegion and the region sinks from its render threads at once:
// the dirty rectangle is guarded by a spin lock; the bitmaps are written without one, as regions
// are disjoint.
#pragma once

#include "foundation/criticalsection.h"
#include "host/bitmap.h"
#include "renderer/gbufferlayerstore.h"
#include "sobrane/rendercallback.h"

class Kelo;
class KRender;
namespace KUtils {
class KeloVFB;
class ProgressCallback;
}  // namespace KUtils

class DoneCb final : public KUtils::RenderCallback {
public:
  DoneCb() = default;
  ~DoneCb() override = default;

  // The renderer whose frame buffer windows take the image; set by each sequence's set-up.
  void setRenderer(KRender* current) { renderer = current; }
  // Binds a frame or field: the bitmap to write (may be null), whether a render server renders
  // it, the field mask (3 whole frame, 1 even and 2 odd field) and the object whose crash marker
  // regionDone sets. The dirty rectangle empties and the scan line is made for the bitmap's
  // width.
  void bind(Bitmap* target, int renderServer, int fieldMask, KUtils::ProgressCallback* marker);

  // Takes the driver from core and, from its sequence record, which outputs the image goes to;
  // asks the chosen frame buffer window for its render callback, which it returns (null without
  // a window).
  KUtils::RenderCallback* init(KUtils::KeloRenderer* core) override;
  // Drops the bitmap and the dirty rectangle; gives the window's callback back.
  void done(int flags) override;
  // The first start after init also starts the window's callback.
  void start(int flags) override;
  void notify(int code) override;
  // Readies the G-buffer layers of the bitmap; a whole frame or a first field clears the
  // bitmap's G-buffer first.
  void beginImage(KUtils::KeloImageData* image) override;
  // Writes the collected layers into the bitmap's G-buffer.
  void endImage(int flags) override;
  // A sink of the thread's pixels, paired with the window's sink of the same thread.
  KUtils::RegionSink* newRegionSink(int threadIndex) override;
  void deleteRegionSink(KUtils::RegionSink* sink) override;
  // Marks the region dirty unless the render is a material-editor or render-server one.
  void regionUpdated(KUtils::RegionImage* region, int flags) override;
  // Copies the region into the bitmap: field masks 1 and 2 put region row r on bitmap row 2r and
  // 2r + 1. Rows and columns outside the bitmap are dropped.
  void regionDone(KUtils::RegionImage* region, int flags) override;
  // Fills the rectangle, clamped to the bitmap, with colour and the mean of alphaColour.
  void fillRect(const KUtils::Color& colour, const KUtils::Color& alphaColour, int x0, int y0,
                int x1, int y1) override;
  void refreshRect(int x0, int y0, int x1, int y1) override;
  // Draws the white corner marks of a starting bucket into a whole frame's bitmap. Labels are
  // not drawn: the platform has no text drawing.
  void markRegion(const KUtils::SequenceRegion& rect, const char* label) override;
  // 1 for material-editor renders, else the window's answer (0 without one).
  int query(int what) override;
  int queryValue(int what) override;

  // Frees the memory that the G-buffer layers keep from image to image, as a sequence ends.
  void releaseLayers() { layers.release(); }

  // What the core's render threads reach through their sinks.
  GBufferLayerStore& getLayerStore() { return layers; }
  const LayerChannels& getLayerChannels() const { return layerChannels; }
  bool writesBitmap() const { return writeBitmap != 0; }
  KUtils::RenderCallback* getVFBCallback() const { return vfbCallback; }

  // The part of the bitmap changed since it was last repainted; empty is (width, height, 0, 0).
  bool isDirty() const { return dirty != 0; }
  RECT getDirtyRect() const { return {dirtyX0, dirtyY0, dirtyX1, dirtyY1}; }

private:
  void addDirty(int x0, int y0, int x1, int y1);
  void copyRow(const KUtils::RegionImage& region, int row, int bitmapRow);
  void copyElements(const KUtils::RegionImage& region, int row, int bitmapRow, int x0, int x1,
                    const KUtils::Color* alpha);
  void putMarker(int x, int y, bool white);
  int channelIndex(int channelId) const;

  GBufferLayerStore layers;
  LayerChannels layerChannels;
  // Where the image's colour, alpha and real-pixel colour lie among the region's channels.
  int rgbIndex = -1, alphaIndex = -1, realIndex = -1;
  KUtils::RenderCallback* vfbCallback = nullptr;
  int vfbNotStarted = 0;
  KUtils::KeloRenderer* core = nullptr;
  Kelo* driver = nullptr;
  KRender* renderer = nullptr;
  Bitmap* bitmap = nullptr;
  int renderServer = 0;
  SpinCriticalSection lock;
  int fieldMask = 3;
  KUtils::ProgressCallback* markerHolder = nullptr;
  int materialEditor = 0;
  KUtils::KeloVFB* vfb = nullptr;
  float colourMultiplier = 1.0f;
  int vfbVisible = 0;
  int writeBitmap = 0;
  int dirty = 0;
  int dirtyX0 = 0, dirtyY0 = 0, dirtyX1 = 0, dirtyY1 = 0;
};
