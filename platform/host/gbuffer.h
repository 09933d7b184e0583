// The G-buffer of a host bitmap: per-pixel channels (depth, ids, normal, UV, coverage,
// velocity, ...) for the first layer, and every layer of every pixel as a full record.
#pragma once

#include "host/largearray.h"
#include "host/point.h"
#include "host/tab.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <vector>

// Channel ids; channel bit = 1 << id.
enum {
  GB_Z = 0,
  GB_MTL_ID,
  GB_NODE_ID,
  GB_UV,
  GB_NORMAL,
  GB_REALPIX,
  GB_COVERAGE,
  GB_BG,
  GB_NODE_RENDER_ID,
  GB_COLOR,
  GB_TRANSP,
  GB_VELOC,
  GB_WEIGHT,
  GB_MASK,
  NUMGBCHAN
};

constexpr ULONG BMM_CHAN_NONE = 0;
constexpr ULONG BMM_CHAN_Z = 1u << GB_Z;
constexpr ULONG BMM_CHAN_MTL_ID = 1u << GB_MTL_ID;
constexpr ULONG BMM_CHAN_NODE_ID = 1u << GB_NODE_ID;
constexpr ULONG BMM_CHAN_UV = 1u << GB_UV;
constexpr ULONG BMM_CHAN_NORMAL = 1u << GB_NORMAL;
constexpr ULONG BMM_CHAN_REALPIX = 1u << GB_REALPIX;
constexpr ULONG BMM_CHAN_COVERAGE = 1u << GB_COVERAGE;
constexpr ULONG BMM_CHAN_BG = 1u << GB_BG;
constexpr ULONG BMM_CHAN_NODE_RENDER_ID = 1u << GB_NODE_RENDER_ID;
constexpr ULONG BMM_CHAN_COLOR = 1u << GB_COLOR;
constexpr ULONG BMM_CHAN_TRANSP = 1u << GB_TRANSP;
constexpr ULONG BMM_CHAN_VELOC = 1u << GB_VELOC;
constexpr ULONG BMM_CHAN_WEIGHT = 1u << GB_WEIGHT;
constexpr ULONG BMM_CHAN_MASK = 1u << GB_MASK;
constexpr ULONG BMM_CHAN_ALL = (1u << NUMGBCHAN) - 1;

// Element types that GetChannel reports: the bits of one element.
constexpr ULONG BMM_CHAN_TYPE_UNKNOWN = 0;
constexpr ULONG BMM_CHAN_TYPE_8 = 8;
constexpr ULONG BMM_CHAN_TYPE_16 = 16;
constexpr ULONG BMM_CHAN_TYPE_24 = 24;
constexpr ULONG BMM_CHAN_TYPE_32 = 32;
constexpr ULONG BMM_CHAN_TYPE_64 = 64;

// Depth the G-buffer keeps for a pixel with no surface.
constexpr float GB_BACKGROUND_Z = -1.0e30f;
// Node and render id of a pixel with no surface.
constexpr WORD GB_NO_ID = 0xFFFF;

// A colour of shared-exponent bytes: component = mantissa * 2^(e - 136).
struct RealPixel {
  BYTE r = 0, g = 0, b = 0, e = 0;
  bool operator==(const RealPixel &p) const { return r == p.r && g == p.g && b == p.b && e == p.e; }
};

// Components below about 1e-32 (and negative ones) become 0.
RealPixel MakeRealPixel(float r, float g, float b);
void ExpandRealPixel(const RealPixel &p, float &r, float &g, float &b);

struct Color24 {
  BYTE r = 0, g = 0, b = 0;
};

// Packs a unit normal into 32 bits (16 bits per octahedral coordinate); a zero vector packs
// as (0, 0, 1).
DWORD CompressNormal(const Point3 &n);
// The unit normal of a packed value (within about 1e-4 of the packed one).
Point3 DeCompressNormal(DWORD n);

// Everything one layer of one pixel holds.
struct GBufData {
  float z = GB_BACKGROUND_Z;
  BYTE mtl_id = 0;
  WORD node_id = GB_NO_ID;
  Point2 uv;
  DWORD normal = 0;
  RealPixel realpix;
  BYTE coverage = 0;
  Color24 bg;
  WORD rend_id = GB_NO_ID;
  Color24 color;
  Color24 transp;
  Point2 vel;
  Color24 weight;
  WORD mask = 0;
};

class GBuffer;

// Rewrites the layers of whole lines: StartLine, then per pixel StartPixel and per layer
// StartNextLayer and WriteAllData, then EndLine.
class GBufWriter {
public:
  // Drops every layer of line y; false (and later writes ignored) when y is outside the buffer.
  bool StartLine(int y);
  // False when x is outside the buffer or no line is started.
  bool StartPixel(int x);
  // Appends a layer of default values to the current pixel; false without a pixel.
  bool StartNextLayer();
  // Writes the current layer; the first layer also goes into the channel arrays.
  bool WriteAllData(const GBufData &data);
  bool EndLine();

private:
  friend class GBuffer;
  explicit GBufWriter(GBuffer &buffer) : buffer_(buffer) {}

  GBuffer &buffer_;
  int y_ = -1;
  int x_ = -1;
};

class GBuffer {
public:
  GBuffer(int width, int height);
  ~GBuffer();
  GBuffer(const GBuffer &) = delete;
  GBuffer &operator=(const GBuffer &) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Creates the channels of mask that are missing (filled with InitBuffer's values); returns
  // the channels present afterwards.
  ULONG CreateChannels(ULONG mask);
  void DeleteChannels(ULONG mask);
  ULONG ChannelsPresent() const { return present_; }
  // The first-layer array of channel id (row-major, Width() * Height() elements), or null when
  // the channel is absent or id is out of range.
  void *GetChannel(int id);
  // The element type of channel id (one of BMM_CHAN_TYPE_*), present or not.
  static ULONG ChannelType(int id);
  // Resets every channel to its empty value (background depth, no ids, zeros) and drops all
  // layers.
  void InitBuffer();
  // The channel mask follows the channel arrays; kept for callers that finish a write with it.
  void UpdateChannelMask();
  GBufWriter *CreateWriter();
  void DestroyWriter(GBufWriter *writer);
  // Layers of pixel (x, y); 0 outside the buffer.
  int NumberLayers(int x, int y) const;
  // Layer i of pixel (x, y), or null when there is none.
  const GBufData *GetLayer(int x, int y, int i) const;
  // The image motion-blur multiplier of each node, indexed by render ID; the renderer sizes it.
  Tab<float> &ImageBlurMultipliers() { return imageBlurMultipliers_; }

private:
  friend class GBufWriter;
  void storeFirstLayer(int x, int y, const GBufData &d);
  // Makes the pixels' layer lists on first use: most renders write none.
  std::vector<GBufData> &layersOf(int x, int y) {
    if (layers_.empty()) layers_.resize(static_cast<size_t>(width_) * height_);
    return layers_[static_cast<size_t>(y) * width_ + x];
  }

  int width_;
  int height_;
  ULONG present_ = 0;
  std::array<LargeVector<std::byte>, NUMGBCHAN> channels_;
  // Empty until a writer first uses it, then one list per pixel.
  std::vector<std::vector<GBufData>> layers_;
  Tab<float> imageBlurMultipliers_;
};

// The host's setting of how many layers a renderer should keep per pixel (1 at start-up).
int GetMaximumGBufferLayerDepth();
// Sets that depth; values below 1 become 1.
void SetMaximumGBufferLayerDepth(int depth);
