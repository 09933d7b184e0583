/*
 * Flattens a rendered rectangle into bytes and rebuilds it on the receiving side. The stream holds
 * five ints (rectangle, channel count), the packed colour rows, then id, element size and packed
 * values per channel. decode reads in exactly that order, so both functions must change together.
 * The decoded image points into the ReceivedRegion's own vectors and lasts only until the next
 * decode or the object's end.
 */
#include "sobrane/remoteregion.h"

#include "sobrane/drconnection.h"
#include "sobrane/regionsequence.h"
#include "sobrane/renderchannel.h"
#include "sobrane/shadefragment.h"

#include <cstring>

namespace KUtils {

void encodeRegion(const RegionImage& region, const ChannelLayout& layout, std::vector<uint8_t>& out) {
  const int width = region.x1 - region.x0;
  putInt(out, region.x0);
  putInt(out, region.y0);
  putInt(out, region.x1);
  putInt(out, region.y1);
  putInt(out, layout.getNumChannels());
  for (int y = region.y0; y < region.y1; y++) {
    // Copied row by row because the source's rowStride may exceed the region's width; the stream
    // carries no padding.
    const AColor* row = &region.rgba[region.pixelIndex(region.x0, y)];
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
    out.insert(out.end(), bytes, bytes + sizeof(AColor) * width);
  }
  for (int i = 0; i < layout.getNumChannels(); i++) {
    RenderChannel* channel = layout.getChannel(i);
    const int size = layout.getSize(i);
    // A null channel still writes its size and values, under id -1, so that the count stays true
    // and decode can step over it.
    putInt(out, channel ? channel->getChannelId() : -1);
    putInt(out, size);
    for (int y = region.y0; y < region.y1; y++) {
      const uint8_t* row = static_cast<const uint8_t*>(region.getValue(i, size, region.x0, y));
      out.insert(out.end(), row, row + static_cast<size_t>(size) * width);
    }
  }
}

bool ReceivedRegion::decode(const std::vector<uint8_t>& payload, const SequenceRegion& expected,
                            const ChannelLayout& layout) {
  const uint8_t* in = payload.data();
  size_t left = payload.size();
  auto takeInt = [&](int32_t& value) {
    if (left < 4) return false;
    value = getInt(in);
    in += 4;
    left -= 4;
    return true;
  };
  int32_t x0, y0, x1, y1, count;
  if (!takeInt(x0) || !takeInt(y0) || !takeInt(x1) || !takeInt(y1) || !takeInt(count)) return false;
  // Rejecting empty rectangles here keeps both factors of pixels positive before they become
  // size_t.
  if (x0 != expected.x0 || y0 != expected.y0 || x1 != expected.x1 || y1 != expected.y1 || x1 <= x0 || y1 <= y0)
    return false;
  const size_t pixels = static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0);
  if (count < 0 || left < pixels * sizeof(AColor)) return false;
  rgba.resize(pixels);
  std::memcpy(rgba.data(), in, pixels * sizeof(AColor));
  in += pixels * sizeof(AColor);
  left -= pixels * sizeof(AColor);

  const int numChannels = layout.getNumChannels();
  buffers.assign(numChannels, {});
  channels.assign(numChannels, nullptr);
  for (int i = 0; i < numChannels; i++) {
    channels[i] = layout.getChannel(i);
    buffers[i].assign(pixels * static_cast<size_t>(layout.getSize(i)), 0);
  }
  for (int32_t c = 0; c < count; c++) {
    int32_t id, size;
    if (!takeInt(id) || !takeInt(size) || size < 0 || size > 4096) return false;
    // A 32 x 16 region with 12-byte elements takes 512 * 12 = 6144 bytes.
    const size_t bytes = pixels * static_cast<size_t>(size);
    if (left < bytes) return false;
    const int index = layout.findIndex(id);
    // A channel with an unknown id or another element size is not copied, yet the cursor still
    // moves past it to the next header.
    if (id >= 0 && index >= 0 && layout.getSize(index) == size) std::memcpy(buffers[index].data(), in, bytes);
    in += bytes;
    left -= bytes;
  }
  if (left != 0) return false;
  bufferPointers.assign(numChannels, nullptr);
  for (int i = 0; i < numChannels; i++) bufferPointers[i] = buffers[i].data();
  // Reached only after every check has passed, so image is to be read only when decode answers
  // true.
  image = RegionImage();
  image.x0 = image.imageX0 = x0;
  image.y0 = image.imageY0 = y0;
  image.x1 = x1;
  image.y1 = y1;
  // With the buffers starting at the region's corner, pixel (x0 + 3, y0 + 2) of a 32-wide region
  // has index 2 * 32 + 3 = 67.
  image.rowStride = x1 - x0;
  image.rgba = rgba.data();
  image.numChannels = numChannels;
  image.channels = channels.data();
  image.buffers = bufferPointers.data();
  return true;
}

}  // namespace KUtils
