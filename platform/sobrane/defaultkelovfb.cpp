/*
 * Collects a render into plain memory buffers and serves them row by row. A render callback made
 * here sizes the buffers at beginImage, copies regions in as they come and marks the image as
 * present at endImage; from then on findInterface gives out a reader over those same buffers.
 * Callback and reader both refer to the window, so neither may be used once it is gone. init must
 * come before beginImage, which reads the channel list through the renderer.
 */
#include "sobrane/defaultkelovfb.h"

#include "foundation/channeltypes.h"
#include "foundation/stream.h"
#include "sobrane/keloframedata.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/regionsequence.h"
#include "sobrane/renderchannel.h"
#include "sobrane/rendercallback.h"
#include "wintrace.h"

#include <cstring>

namespace KUtils {

namespace {

// The state stream: the tag, then the shown flag, each four bytes little-endian.
constexpr uint32_t stateTag = 0x3142464b;  // "KFB1"

// Shifts fix the byte order whatever the host's is: 0x3142464b goes out as 4b 46 42 31. A short
// write without an error code becomes -1.
int writeWord(Stream* stream, uint32_t value) {
  unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  int done = 0;
  int error = stream->write(bytes, 4, &done);
  return error ? error : (done == 4 ? 0 : -1);
}

int readWord(Stream* stream, uint32_t& value) {
  unsigned char bytes[4];
  int done = 0;
  int error = stream->read(bytes, 4, &done);
  if (error) return error;
  if (done != 4) return -1;
  // bytes[3] is widened to unsigned first: as a plain int, a value from 0x80 up shifted by 24
  // would run into the sign bit.
  value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return 0;
}

// Keeps the rectangle it is given; the window keeps no G-buffer layers.
class RectSink : public RegionSink {
public:
  int flush() override { return 0; }
  void setPass(int) override {}
  void getRect(SequenceRegion* out) override { *out = rect; }
  void setRect(const SequenceRegion& region) override { rect = region; }
  void addPixel(int, int, const ShadeFragment*) override {}
  void beginRow(int) override {}
  void endRow(int) override {}
  int addSamples(int, int, int, const void*, int) override { return 0; }
  // Nothing is stored: the answer only tells whether a buffer was given.
  int saveLayers(void* buffer, int) override { return buffer ? 1 : 0; }
  int loadLayers(const void*, int) override { return 1; }

private:
  SequenceRegion rect{};
};

// A channel value of any type as a colour: floats and ids fill all three components.
Color asColor(int type, const unsigned char* value) {
  // The zeros stay where a type fills fewer components: two floats leave the third at 0, and an
  // unlisted type gives black.
  float f[3] = {0.0f, 0.0f, 0.0f};
  switch (type) {
    case channelTypeColor:
    case channelTypeVector:
      memcpy(f, value, sizeof f);
      break;
    case channelTypeTwoFloats:
      memcpy(f, value, 2 * sizeof(float));
      break;
    case channelTypeFloat:
      memcpy(f, value, sizeof(float));
      f[1] = f[2] = f[0];
      break;
    case channelTypeId: {
      int id;
      memcpy(&id, value, sizeof id);
      // A float holds every whole number only up to 16777216, so id 16777217 reads as 16777216
      // here; native rows keep ids exact.
      f[0] = f[1] = f[2] = static_cast<float>(id);
      break;
    }
    default:
      break;
  }
  return Color(f[0], f[1], f[2]);
}

}  // namespace

class DefaultKeloVFB::Image : public KeloVFBImage {
public:
  explicit Image(DefaultKeloVFB& window) : window(window) {}
  uint64_t getID() override { return imageInterfaceId; }
  InterfaceHolder* getOwner() override { return &window; }
  int getWidth() override { return window.width; }
  int getHeight() override { return window.height; }
  int findChannel(int channelId) override {
    // Searches from the end, so of several channels with the same id the last one is found.
    for (int i = static_cast<int>(window.channels.size()) - 1; i >= 0; i--)
      if (window.channels[i].channelId == channelId) return i;
    return -1;
  }
  int getChannelType(int channelIndex) override {
    return valid(channelIndex) ? window.channels[channelIndex].type : 0;
  }
  // Answers 0 on success, and 1 for a bad channel, row or format, with out untouched. out must
  // hold a full row: width elements of the channel's own type, or width Colors for float RGB.
  int getRow(int channelIndex, int y, int format, void* out) override {
    if (!valid(channelIndex) || y < 0 || y >= window.height) return 1;
    const ChannelImage& channel = window.channels[channelIndex];
    size_t rowBytes = static_cast<size_t>(window.width) * channel.elementSize;
    const unsigned char* row = channel.pixels.data() + static_cast<size_t>(y) * rowBytes;
    if (format == rowFormatNative) {
      memcpy(out, row, rowBytes);
      return 0;
    }
    if (format != rowFormatFloatRGB) return 1;
    Color* rgb = static_cast<Color*>(out);
    for (int x = 0; x < window.width; x++) rgb[x] = asColor(channel.type, row + static_cast<size_t>(x) * channel.elementSize);
    return 0;
  }

private:
  DefaultKeloVFB& window;
  bool valid(int channelIndex) const {
    return channelIndex >= 0 && channelIndex < static_cast<int>(window.channels.size());
  }
};

// Copies every finished region into the window's images; regions are disjoint, so render threads
// write without a lock.
class DefaultKeloVFB::Callback : public RenderCallback {
public:
  Callback(DefaultKeloVFB& window, int visible) : window(window), visible(visible) {}

  RenderCallback* init(KeloRenderer* newRenderer) override {
    renderer = newRenderer;
    return this;
  }
  void done(int) override {}
  void start(int) override {
    if (visible) window.show(1);
  }
  void notify(int) override {}
  void beginImage(KeloImageData* image) override {
    window.width = image->width;
    window.height = image->height;
    // Widened before the multiplication, since 65536 by 65536 pixels would overflow an int.
    size_t pixels = static_cast<size_t>(window.width) * window.height;
    // New zeroed storage, so pixels that no region reaches are zero and not left over from the
    // image before.
    window.rgba = ZeroedArray<AColor>(pixels);
    window.channels.clear();
    const RenderChannelList& list = renderer->getSequenceData()->renderChannels.channels;
    // A null entry still gets a slot, with id -1 and type 0, so that index i here matches
    // buffers[i] of the regions copied in later.
    for (int i = 0; i < list.count; i++) {
      int type = list[i] ? list[i]->getValueType() : 0;
      int size = getChannelTypeSize(type);
      window.channels.push_back({list[i] ? list[i]->getChannelId() : -1, type, size,
                                 ZeroedArray<unsigned char>(pixels * size)});
    }
    // Withholds the image interface until endImage, while regions are still being copied in.
    window.currentImage = -1;
  }
  void endImage(int) override { window.currentImage = 0; }
  RegionSink* newRegionSink(int) override { return new RectSink; }
  void deleteRegionSink(RegionSink* sink) override { delete sink; }
  // An update is copied just like a finished region; later copies overwrite the same pixels.
  void regionUpdated(RegionImage* region, int) override { copy(*region); }
  void regionDone(RegionImage* region, int) override { copy(*region); }
  void fillRect(const Color& colour, const Color& alphaColour, int x0, int y0, int x1, int y1) override {
    // The window keeps a single alpha, the mean of the three components: (1, 0.5, 0) gives 0.5.
    AColor fill(colour, (alphaColour.r + alphaColour.g + alphaColour.b) / 3.0f);
    // x1 and y1 are exclusive, and the rectangle is clipped to the image: x from -5 to 700 at
    // width 640 fills 0 to 639.
    for (int y = std::max(0, y0); y < std::min(window.height, y1); y++)
      for (int x = std::max(0, x0); x < std::min(window.width, x1); x++)
        window.rgba[static_cast<size_t>(y) * window.width + x] = fill;
  }
  void refreshRect(int, int, int, int) override {}
  void markRegion(const SequenceRegion&, const char*) override {}
  int query(int) override { return 0; }
  int queryValue(int) override { return 0; }

private:
  DefaultKeloVFB& window;
  int visible;
  KeloRenderer* renderer = nullptr;

  void copy(const RegionImage& region) {
    for (int y = std::max(0, region.y0); y < std::min(window.height, region.y1); y++)
      for (int x = std::max(0, region.x0); x < std::min(window.width, region.x1); x++) {
        // One pixel index serves all buffers: at width 640, x 3 and y 2 give 1283, and a channel
        // with 12-byte elements is written from byte 15396.
        size_t target = static_cast<size_t>(y) * window.width + x;
        window.rgba[target] = region.getColor(x, y);
        for (int i = 0; i < region.numChannels && i < static_cast<int>(window.channels.size()); i++) {
          ChannelImage& channel = window.channels[i];
          // Without a buffer in the region the channel keeps what it had, zero in a fresh image.
          if (!region.buffers[i] || !channel.elementSize) continue;
          memcpy(channel.pixels.data() + target * channel.elementSize, region.getValue(i, channel.elementSize, x, y),
                 channel.elementSize);
        }
      }
  }
};

// The reader only stores the reference, so it can be made before the constructor's body runs.
// Without notify, features stays 0 and no history is read.
DefaultKeloVFB::DefaultKeloVFB(KeloVFBNotifyCallback* notify, int which)
    : notify(notify), which(which), image(new Image(*this)) {
  if (notify) {
    features = notify->getFeatures(0);
    notify->readHistory(&history);
  }
}

DefaultKeloVFB::~DefaultKeloVFB() { delete image; }

// The reader belongs to the window and is deleted with it; callers must not keep it longer.
OwnedInterface* DefaultKeloVFB::findInterface(uint64_t id) {
  if (id == KeloVFBImage::imageInterfaceId) return currentImage >= 0 ? image : nullptr;
  return KeloVFB::findInterface(id);
}

// With the channel list empty, a reader obtained earlier refuses every row. shown, features and
// history are kept.
void DefaultKeloVFB::clear() {
  kwin32::traceCall("KeloVFB clear");
  currentImage = -1;
  width = height = 0;
  rgba = {};
  channels.clear();
}

void DefaultKeloVFB::show(int on) { shown = on ? 1 : 0; }

int DefaultKeloVFB::saveState(Stream* stream) {
  int error = writeWord(stream, stateTag);
  return error ? error : writeWord(stream, static_cast<uint32_t>(shown));
}

// shown changes only after the tag matched and both words were read, so a failed load leaves it as
// it was.
int DefaultKeloVFB::loadState(Stream* stream) {
  uint32_t tag, flag;
  int error = readWord(stream, tag);
  if (error) return error;
  if (tag != stateTag) return -1;
  error = readWord(stream, flag);
  if (error) return error;
  shown = flag ? 1 : 0;
  return 0;
}

int DefaultKeloVFB::getCurrentImage() { return currentImage; }

RenderCallback* DefaultKeloVFB::createRenderCallback(int visible) { return new Callback(*this, visible); }

void DefaultKeloVFB::releaseRenderCallback(RenderCallback* callback) { delete callback; }

void DefaultKeloVFB::pressSave() {
  if (notify) notify->save(this);
}

void DefaultKeloVFB::pressCopyToHost() {
  if (notify) notify->copyToHostFrameBuffer(this);
}

// The new settings are kept here whatever notify answers.
int DefaultKeloVFB::changeHistory(const KeloVFBHistorySettings& settings) {
  history = settings;
  return notify ? notify->writeHistory(&history) : 0;
}

KeloVFB* newDefaultKeloVFB(KeloVFBNotifyCallback* notify, int which) { return new DefaultKeloVFB(notify, which); }

void deleteDefaultKeloVFB(KeloVFB* window) { delete window; }

}  // namespace KUtils
