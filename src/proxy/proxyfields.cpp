/*
 * Turns numbers, boxes and raw blocks into little-endian bytes on a stream and back. Each field
 * method ends in bytes(), which checks the stream's result and count and keeps ok_; once that is
 * false, later calls leave the stream alone, so a caller can handle a run of fields and test ok()
 * once at the end.
 */
#include "proxy/proxyfields.h"

#include "foundation/stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Stream counts are ints: larger data goes in pieces of this size.
constexpr uint64_t pieceSize = uint64_t(1) << 30;

template <int N>
void encode(unsigned char (&bytes)[N], uint64_t value) {
  // Low byte first whatever the host's byte order: 0x1234 in two bytes becomes 34 12.
  for (int i = 0; i < N; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

template <int N>
uint64_t decode(const unsigned char (&bytes)[N]) {
  uint64_t value = 0;
  for (int i = 0; i < N; ++i) value |= uint64_t(bytes[i]) << (8 * i);
  return value;
}

}  // namespace

void ProxyFieldWriter::bytes(const void* data, uint64_t size) {
  const char* from = static_cast<const char*>(data);
  while (ok_ && size > 0) {
    // For 2.5 GiB the pieces are 1, 1 and 0.5 GiB; a short piece ends the loop even when the
    // stream reports no error.
    const int piece = static_cast<int>(std::min(size, pieceSize));
    int done = 0;
    ok_ = stream_.write(from, piece, &done) == 0 && done == piece;
    from += piece;
    size -= piece;
  }
}

void ProxyFieldWriter::u16(uint16_t value) {
  unsigned char field[2];
  encode(field, value);
  bytes(field, sizeof field);
}

void ProxyFieldWriter::u32(uint32_t value) {
  unsigned char field[4];
  encode(field, value);
  bytes(field, sizeof field);
}

void ProxyFieldWriter::u64(uint64_t value) {
  unsigned char field[8];
  encode(field, value);
  bytes(field, sizeof field);
}

void ProxyFieldWriter::f32(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  u32(bits);
}

void ProxyFieldWriter::box(const KUtils::Box& box) {
  for (int axis = 0; axis < 3; ++axis) f32(box.pmin[axis]);
  for (int axis = 0; axis < 3; ++axis) f32(box.pmax[axis]);
}

bool ProxyFieldReader::bytes(void* data, uint64_t size) {
  char* to = static_cast<char*>(data);
  while (ok_ && size > 0) {
    const int piece = static_cast<int>(std::min(size, pieceSize));
    int done = 0;
    ok_ = stream_.read(to, piece, &done) == 0 && done == piece;
    to += piece;
    size -= piece;
  }
  return ok_;
}

uint16_t ProxyFieldReader::u16() {
  unsigned char field[2] = {};
  // A partly filled field is dropped rather than decoded, so a cut-off file gives 0 and not half a
  // number.
  return bytes(field, sizeof field) ? static_cast<uint16_t>(decode(field)) : 0;
}

uint32_t ProxyFieldReader::u32() {
  unsigned char field[4] = {};
  return bytes(field, sizeof field) ? static_cast<uint32_t>(decode(field)) : 0;
}

uint64_t ProxyFieldReader::u64() {
  unsigned char field[8] = {};
  return bytes(field, sizeof field) ? decode(field) : 0;
}

float ProxyFieldReader::f32() {
  // A failed read gives bits of 0, which is 0.0f.
  const uint32_t bits = u32();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

KUtils::Box ProxyFieldReader::box() {
  KUtils::Box box;
  for (int axis = 0; axis < 3; ++axis) box.pmin[axis] = f32();
  for (int axis = 0; axis < 3; ++axis) box.pmax[axis] = f32();
  return box;
}
