/*
 * Stores per-pixel render data twice: as flat byte arrays, one per channel, for the first layer,
 * and as full records for every layer. A writer moves through line, pixel and layer in that order,
 * and each step fails unless the one before it succeeded. Writing a pixel's first layer also
 * copies its fields into the channels that exist at that moment. Colours and normals have their
 * own packed forms, with a matching pair of functions for each.
 */
#include "host/gbuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bytes of one element of each channel, in channel-id order.
constexpr std::array<size_t, NUMGBCHAN> kElementSize = {
    sizeof(float),     // GB_Z
    sizeof(BYTE),      // GB_MTL_ID
    sizeof(WORD),      // GB_NODE_ID
    sizeof(Point2),    // GB_UV
    sizeof(DWORD),     // GB_NORMAL
    sizeof(RealPixel), // GB_REALPIX
    sizeof(BYTE),      // GB_COVERAGE
    sizeof(Color24),   // GB_BG
    sizeof(WORD),      // GB_NODE_RENDER_ID
    sizeof(Color24),   // GB_COLOR
    sizeof(Color24),   // GB_TRANSP
    sizeof(Point2),    // GB_VELOC
    sizeof(Color24),   // GB_WEIGHT
    sizeof(WORD),      // GB_MASK
};

int maxLayerDepth = 1;

// The address of the field of d that channel id stores.
const void *fieldOf(const GBufData &d, int id) {
  switch (id) {
  case GB_Z: return &d.z;
  case GB_MTL_ID: return &d.mtl_id;
  case GB_NODE_ID: return &d.node_id;
  case GB_UV: return &d.uv;
  case GB_NORMAL: return &d.normal;
  case GB_REALPIX: return &d.realpix;
  case GB_COVERAGE: return &d.coverage;
  case GB_BG: return &d.bg;
  case GB_NODE_RENDER_ID: return &d.rend_id;
  case GB_COLOR: return &d.color;
  case GB_TRANSP: return &d.transp;
  case GB_VELOC: return &d.vel;
  case GB_WEIGHT: return &d.weight;
  // Covers GB_MASK; callers pass only ids below NUMGBCHAN.
  default: return &d.mask;
  }
}

// Fills a channel with the value of an empty record; zeroed is true when it holds only zeros.
void clearChannel(LargeVector<std::byte> &data, int id, bool zeroed) {
  static const GBufData empty;
  const size_t size = kElementSize[static_cast<size_t>(id)];
  const std::byte *value = static_cast<const std::byte *>(fieldOf(empty, id));
  // Fresh storage is already right for channels whose empty value is all zero bytes. Depth (-1e30)
  // and the two node ids (0xFFFF) still have to be filled in.
  if (zeroed && std::all_of(value, value + size, [](std::byte b) { return b == std::byte{0}; })) return;
  for (size_t at = 0; at < data.size(); at += size) std::memcpy(data.data() + at, value, size);
}

// Folds the octahedron's lower half over the upper one's edges. Applying it to both coordinates
// twice gives the first values back, so packing and unpacking share it. Zero counts as positive,
// so the sign factor is never 0.
float octWrap(float a, float b) { return (1.0f - std::fabs(b)) * (a >= 0.0f ? 1.0f : -1.0f); }

// Maps -1 to 0 and 1 to 65535. 0 lands on 32767.5 and rounds to 32768, so it comes back as about
// 0.000015, not exactly 0.
WORD toWord(float v) { return static_cast<WORD>(std::lround((std::clamp(v, -1.0f, 1.0f) * 0.5f + 0.5f) * 65535.0f)); }

float fromWord(DWORD w) { return static_cast<float>(w) / 65535.0f * 2.0f - 1.0f; }

} // namespace

RealPixel MakeRealPixel(float r, float g, float b) {
  RealPixel p;
  float m = std::max({r, g, b});
  // The negated test also sends a NaN maximum to the zero pixel.
  if (!(m >= 1e-32f)) return p;
  int e = 0;
  // frexp gives a fraction from 0.5 up to 1, so the largest component gets a mantissa of at least
  // 128. For (1, 0.5, 0.25) the fraction is 0.5, e is 1 and scale is 128, which gives bytes 128,
  // 64, 32 and exponent 129.
  float scale = std::frexp(m, &e) * 256.0f / m;
  auto mantissa = [scale](float c) { return static_cast<BYTE>(std::clamp(c * scale, 0.0f, 255.0f)); };
  p.r = mantissa(r);
  p.g = mantissa(g);
  p.b = mantissa(b);
  p.e = static_cast<BYTE>(e + 128);
  return p;
}

void ExpandRealPixel(const RealPixel &p, float &r, float &g, float &b) {
  if (p.e == 0) {
    r = g = b = 0.0f;
    return;
  }
  // 136 is the exponent bias of 128 plus 8 for the mantissa's factor of 256. Exponent 129 gives
  // 1/128, which turns 128, 64, 32 back into 1, 0.5, 0.25.
  float f = std::ldexp(1.0f, static_cast<int>(p.e) - 136);
  r = p.r * f;
  g = p.g * f;
  b = p.b * f;
}

DWORD CompressNormal(const Point3 &n) {
  float sum = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
  if (!(sum > 0.0f)) return (DWORD{toWord(0.0f)} << 16) | toWord(0.0f);
  // Dividing by the sum makes the absolute components add up to 1, so z can be left out and
  // recovered later.
  float u = n.x / sum, v = n.y / sum;
  if (n.z < 0.0f) {
    // Both results are needed before u or v changes, since each depends on the two old values.
    float wu = octWrap(u, v), wv = octWrap(v, u);
    u = wu;
    v = wv;
  }
  return (DWORD{toWord(u)} << 16) | toWord(v);
}

Point3 DeCompressNormal(DWORD packed) {
  float u = fromWord(packed >> 16), v = fromWord(packed & 0xFFFF);
  Point3 n(u, v, 1.0f - std::fabs(u) - std::fabs(v));
  // A negative z marks a folded point from the lower half; the unfolding reads u and v, not the
  // already changed n.
  if (n.z < 0.0f) {
    n.x = octWrap(u, v);
    n.y = octWrap(v, u);
  }
  return n.Normalize();
}

bool GBufWriter::StartLine(int y) {
  // Forgets the previous pixel, so StartPixel is needed again on every line.
  x_ = -1;
  if (y < 0 || y >= buffer_.height_) {
    y_ = -1;
    return false;
  }
  y_ = y;
  // Only the layer records go; the channel arrays keep their old values until a first layer is
  // written.
  for (int x = 0; x < buffer_.width_; ++x) buffer_.layersOf(x, y).clear();
  return true;
}

bool GBufWriter::StartPixel(int x) {
  // A bad x clears the current pixel, so later writes fail and do not land on the previous one.
  x_ = (y_ >= 0 && x >= 0 && x < buffer_.width_) ? x : -1;
  return x_ >= 0;
}

bool GBufWriter::StartNextLayer() {
  if (x_ < 0) return false;
  buffer_.layersOf(x_, y_).emplace_back();
  return true;
}

bool GBufWriter::WriteAllData(const GBufData &data) {
  if (x_ < 0) return false;
  std::vector<GBufData> &layers = buffer_.layersOf(x_, y_);
  // Needs a StartNextLayer call first, since there is no record to fill without it.
  if (layers.empty()) return false;
  layers.back() = data;
  if (layers.size() == 1) buffer_.storeFirstLayer(x_, y_, data);
  return true;
}

bool GBufWriter::EndLine() {
  bool ok = y_ >= 0;
  y_ = x_ = -1;
  return ok;
}

GBuffer::GBuffer(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {}

GBuffer::~GBuffer() = default;

ULONG GBuffer::CreateChannels(ULONG mask) {
  const size_t pixels = static_cast<size_t>(width_) * height_;
  for (int id = 0; id < NUMGBCHAN; ++id) {
    // Channels already present keep their contents.
    if (!(mask & (1u << id)) || (present_ & (1u << id))) continue;
    channels_[id].resize(pixels * kElementSize[id]);
    clearChannel(channels_[id], id, true);
    present_ |= 1u << id;
  }
  return present_;
}

void GBuffer::DeleteChannels(ULONG mask) {
  for (int id = 0; id < NUMGBCHAN; ++id) {
    if (!(mask & (1u << id))) continue;
    channels_[id] = {};
    present_ &= ~(1u << id);
  }
}

void *GBuffer::GetChannel(int id) {
  if (id < 0 || id >= NUMGBCHAN || !(present_ & (1u << id))) return nullptr;
  return channels_[id].data();
}

ULONG GBuffer::ChannelType(int id) {
  if (id < 0 || id >= NUMGBCHAN) return BMM_CHAN_TYPE_UNKNOWN;
  return static_cast<ULONG>(kElementSize[id] * 8);
}

void GBuffer::InitBuffer() {
  for (int id = 0; id < NUMGBCHAN; ++id)
    if (present_ & (1u << id)) clearChannel(channels_[id], id, false);
  // The per-pixel lists are emptied but the outer array stays, so layersOf need not build it
  // again.
  for (auto &layers : layers_) layers.clear();
}

void GBuffer::UpdateChannelMask() {
  present_ = 0;
  for (int id = 0; id < NUMGBCHAN; ++id)
    if (!channels_[id].empty()) present_ |= 1u << id;
}

// The writer holds a reference to this buffer, so it must not be used after the buffer is gone;
// the caller hands it back through DestroyWriter.
GBufWriter *GBuffer::CreateWriter() { return new GBufWriter(*this); }

void GBuffer::DestroyWriter(GBufWriter *writer) { delete writer; }

int GBuffer::NumberLayers(int x, int y) const {
  // layers_ has no elements until a writer first touches it, so the emptiness test must come
  // before the indexing.
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || layers_.empty()) return 0;
  return static_cast<int>(layers_[static_cast<size_t>(y) * width_ + x].size());
}

const GBufData *GBuffer::GetLayer(int x, int y, int i) const {
  if (i < 0 || i >= NumberLayers(x, y)) return nullptr;
  return &layers_[static_cast<size_t>(y) * width_ + x][static_cast<size_t>(i)];
}

void GBuffer::storeFirstLayer(int x, int y, const GBufData &d) {
  const size_t pixel = static_cast<size_t>(y) * width_ + x;
  for (int id = 0; id < NUMGBCHAN; ++id) {
    if (!(present_ & (1u << id))) continue;
    // Copies raw bytes, so the field that fieldOf picks and the size in kElementSize must agree
    // for each id.
    std::memcpy(channels_[id].data() + pixel * kElementSize[id], fieldOf(d, id), kElementSize[id]);
  }
}

int GetMaximumGBufferLayerDepth() { return maxLayerDepth; }

void SetMaximumGBufferLayerDepth(int depth) { maxLayerDepth = std::max(depth, 1); }
