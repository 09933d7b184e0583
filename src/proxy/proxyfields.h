// Fixed-width little-endian fields of proxy mesh files (.klmesh), written and read one by one on a
// stream, and the sizes of the format's fixed records.
#pragma once

#include "sobrane/box.h"

#include <cstdint>

class Stream;

namespace klmesh {
// "kelo" then the 64-bit offset of the voxel table.
inline constexpr char magic[4] = {'k', 'e', 'l', 'o'};
inline constexpr int64_t headerSize = 12;
// Block offset, box, voxel flags.
inline constexpr int64_t tableEntrySize = 36;
// Element size, element count, id, linked id, flags.
inline constexpr int64_t channelHeaderSize = 16;
}  // namespace klmesh

// Writes fields in order; a field that the stream refuses or takes short clears ok() for good.
class ProxyFieldWriter {
 public:
  explicit ProxyFieldWriter(Stream& stream) : stream_(stream) {}
  void u16(uint16_t value);
  void u32(uint32_t value);
  void u64(uint64_t value);
  void f32(float value);
  // Six floats: min x, y, z, max x, y, z.
  void box(const KUtils::Box& box);
  // Any size, in pieces that the stream's int counts carry.
  void bytes(const void* data, uint64_t size);
  bool ok() const { return ok_; }

 private:
  Stream& stream_;
  bool ok_ = true;
};

// Reads fields in order; a field that does not come whole reads as 0 and clears ok() for good.
class ProxyFieldReader {
 public:
  explicit ProxyFieldReader(Stream& stream) : stream_(stream) {}
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  float f32();
  KUtils::Box box();
  // Any size, in pieces that the stream's int counts carry; false when the stream failed or ended
  // first (ok() is cleared too).
  bool bytes(void* data, uint64_t size);
  bool ok() const { return ok_; }

 private:
  Stream& stream_;
  bool ok_ = true;
};
