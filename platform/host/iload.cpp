/*
 * Walks a byte buffer of nested chunks with one read position and a stack of open chunks.
 * OpenChunk pushes the bounds taken from a header, Read and the field readers move the position no
 * further than the innermost end, and CloseChunk jumps to that end and pops. Callbacks registered
 * meanwhile are held until runPostLoadCallbacks, or deleted with the reader.
 */
#include "host/iload.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace {

// Two bytes of id and four of length, low byte first; the length does not count the header itself.
constexpr std::size_t headerSize = 6;

}  // namespace

ILoad::ILoad(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}

ILoad::~ILoad() {
  for (PostLoadCallback *callback : callbacks_)
    delete callback;
}

std::size_t ILoad::chunkEnd() const { return open_.empty() ? size_ : open_.back().end; }

IOResult ILoad::OpenChunk() {
  const std::size_t end = chunkEnd();
  if (pos_ >= end)
    return IO_END;
  if (end - pos_ < headerSize)
    return IO_ERROR;
  const uint8_t *h = data_ + pos_;
  const USHORT id = static_cast<USHORT>(h[0] | (h[1] << 8));
  const std::size_t length = static_cast<std::size_t>(h[2]) | (static_cast<std::size_t>(h[3]) << 8) |
                             (static_cast<std::size_t>(h[4]) << 16) | (static_cast<std::size_t>(h[5]) << 24);
  // Compared by subtraction, since a sum with a damaged length could wrap in a 32-bit size_t. With
  // 20 bytes left a length of 14 just fits; 15 is refused with pos_ still at the header.
  if (length > end - pos_ - headerSize)
    return IO_ERROR;
  pos_ += headerSize;
  open_.push_back({id, pos_, pos_ + length});
  return IO_OK;
}

USHORT ILoad::CurChunkID() const { return open_.empty() ? 0 : open_.back().id; }

ULONG ILoad::CurChunkLength() const {
  return open_.empty() ? 0 : static_cast<ULONG>(open_.back().end - open_.back().start);
}

ULONG ILoad::bytesLeftInChunk() const { return static_cast<ULONG>(chunkEnd() - pos_); }

IOResult ILoad::CloseChunk() {
  if (open_.empty())
    return IO_ERROR;
  // Jumps to the end however little was read, so a loader may leave trailing fields unread.
  pos_ = open_.back().end;
  open_.pop_back();
  return IO_OK;
}

USHORT ILoad::PeekNextChunkID() const {
  const std::size_t end = chunkEnd();
  if (pos_ >= end || end - pos_ < headerSize)
    return 0;
  return static_cast<USHORT>(data_[pos_] | (data_[pos_ + 1] << 8));
}

IOResult ILoad::Read(void *buf, ULONG nbytes, ULONG *nread) {
  // A short read still copies and consumes what is left: 4 bytes asked with 3 left moves pos_ by 3
  // and gives IO_ERROR.
  const std::size_t count = std::min<std::size_t>(nbytes, chunkEnd() - pos_);
  if (count > 0)
    std::memcpy(buf, data_ + pos_, count);
  pos_ += count;
  if (nread != nullptr)
    *nread = static_cast<ULONG>(count);
  return count == nbytes ? IO_OK : IO_ERROR;
}

void ILoad::RegisterPostLoadCallback(PostLoadCallback *callback) {
  if (callback != nullptr)
    callbacks_.push_back(callback);
}

void ILoad::runPostLoadCallbacks() {
  // Moved out first: proc may delete its callback, which the destructor must then not find again.
  // One registered by a running proc waits in callbacks_ for another call.
  std::vector<PostLoadCallback *> callbacks = std::move(callbacks_);
  callbacks_.clear();
  std::stable_sort(callbacks.begin(), callbacks.end(),
                   [](PostLoadCallback *a, PostLoadCallback *b) { return a->Priority() < b->Priority(); });
  for (PostLoadCallback *callback : callbacks)
    callback->proc(this);
}

ReferenceTarget *ILoad::objectAt(int id) const {
  return id < 0 || static_cast<std::size_t>(id) >= objects_.size() ? nullptr : objects_[static_cast<std::size_t>(id)];
}

namespace {

IOResult readLE(ILoad *iload, uint32_t &value, int bytes) {
  uint8_t data[4] = {};
  ULONG read = 0;
  if (iload->Read(data, static_cast<ULONG>(bytes), &read) != IO_OK)
    return IO_ERROR;
  value = 0;
  // The bytes 34 12 (hex) give 0x1234. data holds 4 bytes, the most a caller may ask for.
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<uint32_t>(data[i]) << (8 * i);
  return IO_OK;
}

// A field of bytes bytes into value; value is left alone when the chunk ends first.
template <class T>
IOResult readField(ILoad *iload, T &value, int bytes) {
  uint32_t v = 0;
  if (readLE(iload, v, bytes) != IO_OK)
    return IO_ERROR;
  if constexpr (std::is_same_v<T, float>)
    value = std::bit_cast<float>(v);
  else
    value = static_cast<T>(v);
  return IO_OK;
}

}  // namespace

IOResult readU8(ILoad *iload, uint8_t &value) { return readField(iload, value, 1); }
IOResult readU16(ILoad *iload, uint16_t &value) { return readField(iload, value, 2); }
IOResult readU32(ILoad *iload, uint32_t &value) { return readField(iload, value, 4); }
IOResult readI32(ILoad *iload, int32_t &value) { return readField(iload, value, 4); }
IOResult readF32(ILoad *iload, float &value) { return readField(iload, value, 4); }

IOResult readText(ILoad *iload, std::string &text) {
  uint32_t length = 0;
  // Checked before the string is allocated, so that a damaged length cannot ask for gigabytes.
  if (readU32(iload, length) != IO_OK || length > iload->bytesLeftInChunk())
    return IO_ERROR;
  std::string read(length, '\0');
  ULONG got = 0;
  if (length > 0 && iload->Read(read.data(), length, &got) != IO_OK)
    return IO_ERROR;
  text = std::move(read);
  return IO_OK;
}
