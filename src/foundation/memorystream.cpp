/*
 * Keeps a read and write position over one fixed block of bytes, which the stream either owns or
 * borrows. allocate or setBuffer supplies the block, and read, write and the seeks then share the
 * one position. Transfers are cut to the space left, so callers learn the real byte count from
 * done.
 */
#include "foundation/memorystream.h"

#include <algorithm>
#include <cstring>

MemoryStream::~MemoryStream() { release(); }

// Leaves size unchanged, so allocate and setBuffer assign a new one straight after calling this.
void MemoryStream::release() {
  if (ownsBuffer) delete[] buffer;
  buffer = nullptr;
}

int MemoryStream::open() {
  ++openCount;
  position = 0;
  return 0;
}

int MemoryStream::close() {
  --openCount;
  return 0;
}

int MemoryStream::flush() { return -1; }

// A full buffer still returns 0 with done 0, whereas read returns -1 at the end. The clamp turns a
// negative length into a copy of nothing.
int MemoryStream::write(const void* data, int length, int* done) {
  int64_t count = std::clamp<int64_t>(std::min<int64_t>(length, size - position), 0, INT32_MAX);
  if (count > 0) std::memcpy(buffer + position, data, static_cast<size_t>(count));
  position += count;
  if (done) *done = static_cast<int>(count);
  return 0;
}

int MemoryStream::read(void* target, int length, int* done) {
  if (position >= size) {
    if (done) *done = 0;
    return -1;
  }
  int64_t count = std::clamp<int64_t>(std::min<int64_t>(length, size - position), 0, INT32_MAX);
  if (count > 0) std::memcpy(target, buffer + position, static_cast<size_t>(count));
  position += count;
  if (done) *done = static_cast<int>(count);
  return 0;
}

int MemoryStream::seek(int64_t target) {
  // A target equal to size is accepted; the next read then reports the end.
  if (target < 0 || target > size) return -1;
  position = target;
  return 0;
}

int MemoryStream::seekRelative(int64_t offset) { return seek(position + offset); }

int MemoryStream::seekEnd(int64_t offset) {
  // With size 10, offset 9 gives position 0. An empty stream refuses every offset, since size - 1
  // is -1.
  if (offset < 0 || offset > size - 1) return -1;
  position = size - 1 - offset;
  return 0;
}

int64_t MemoryStream::getSize() { return size; }
int MemoryStream::truncate() { return -1; }
int64_t MemoryStream::tell() { return position; }
int MemoryStream::isEnd() { return position >= size; }
int MemoryStream::isOpen() { return openCount; }

void MemoryStream::allocate(int newSize) {
  release();
  buffer = new char[std::max(newSize, 0)];
  ownsBuffer = 1;
  size = std::max(newSize, 0);
  position = 0;
}

int MemoryStream::setBuffer(void* data, int newSize) {
  release();
  buffer = static_cast<char*>(data);
  ownsBuffer = 0;
  size = newSize;
  return 0;
}
