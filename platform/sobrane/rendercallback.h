// How the core hands the rendered image out: the render callback that the sequence names, and one
// region sink per render thread that receives every pixel's fragments.
#pragma once

#include "foundation/interfaceholder.h"
#include "sobrane/color.h"

namespace KUtils {

class KeloRenderer;
class KeloImageData;
class RenderChannel;
class SequenceRegion;
class ShadeFragment;

// A rendered rectangle: its filtered colour and alpha and one buffer per render channel, each
// value at (y - imageY0) * rowStride + x - imageX0 in the channel's element size.
class RegionImage {
public:
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the region, x1 and y1 exclusive
  int imageX0 = 0, imageY0 = 0;        // the buffers' first pixel
  int rowStride = 0;                    // pixels per buffer row
  AColor* rgba = nullptr;
  int numChannels = 0;
  RenderChannel* const* channels = nullptr;  // by channel index; entries may be null
  void* const* buffers = nullptr;            // by channel index

  int pixelIndex(int x, int y) const { return (y - imageY0) * rowStride + x - imageX0; }
  const AColor& getColor(int x, int y) const { return rgba[pixelIndex(x, y)]; }
  // The value of a channel at a pixel; elementSize is the channel's element size in bytes.
  const void* getValue(int channelIndex, int elementSize, int x, int y) const {
    return static_cast<const char*>(buffers[channelIndex]) + pixelIndex(x, y) * elementSize;
  }
};

// Receives the pixels of the regions that one render thread finishes. The slot order is binding.
class RegionSink : public InterfaceHolder {
public:
  virtual int flush() = 0;
  virtual void setPass(int pass) = 0;
  // The current rectangle.
  virtual void getRect(SequenceRegion* out) = 0;
  // Starts a region; its pixels follow through addPixel.
  virtual void setRect(const SequenceRegion& rect) = 0;
  // One finished pixel with its list of fragments, nearest first.
  virtual void addPixel(int x, int y, const ShadeFragment* fragments) = 0;
  virtual void beginRow(int y) = 0;
  virtual void endRow(int y) = 0;
  virtual int addSamples(int x, int y, int count, const void* samples, int stride) = 0;
  // With a null buffer the size that the rectangle's layers need; else writes them and returns 1.
  virtual int saveLayers(void* buffer, int size) = 0;
  virtual int loadLayers(const void* buffer, int size) = 0;
};

// Told of every step of an image; the render thread calls regionDone, markRegion and the sinks
// concurrently. The slot order is binding.
class RenderCallback : public InterfaceHolder {
public:
  // First call of an image; the answer is not used by the core.
  virtual RenderCallback* init(KeloRenderer* renderer) = 0;
  // Last call of an image.
  virtual void done(int flags) = 0;
  virtual void start(int flags) = 0;
  virtual void notify(int code) = 0;
  virtual void beginImage(KeloImageData* image) = 0;
  virtual void endImage(int flags) = 0;
  // The sink of one render thread, made after beginImage and deleted before endImage.
  virtual RegionSink* newRegionSink(int threadIndex) = 0;
  virtual void deleteRegionSink(RegionSink* sink) = 0;
  virtual void regionUpdated(RegionImage* region, int flags) = 0;
  // A finished region, once per region of the image.
  virtual void regionDone(RegionImage* region, int flags) = 0;
  virtual void fillRect(const Color& colour, const Color& alphaColour, int x0, int y0, int x1, int y1) = 0;
  virtual void refreshRect(int x0, int y0, int x1, int y1) = 0;
  // A bucket starts on the rectangle; label may be null.
  virtual void markRegion(const SequenceRegion& rect, const char* label) = 0;
  virtual int query(int what) = 0;
  virtual int queryValue(int what) = 0;
};

}  // namespace KUtils
