/*
 * Stores bytes in a linked chain of equal chunks and moves one shared position through them for
 * reading and writing. position and current must stay in step: current is the chunk that holds the
 * position, or null at the end of the chain. Closing only clears the open flag, and reopening
 * rewinds without changing size, so the contents can be read again.
 */
#include "foundation/chunkliststream.h"

#include <algorithm>
#include <cstring>

ChunkListStream::ChunkListStream(int chunkSize) : chunkSize(chunkSize) {}

ChunkListStream::~ChunkListStream() {
  while (head) {
    Chunk* next = head->next;
    delete[] head->data;
    delete head;
    head = next;
  }
}

int ChunkListStream::open() {
  if (isOpenFlag) return -1;
  current = head;
  position = 0;
  isOpenFlag = 1;
  return 0;
}

int ChunkListStream::close() {
  isOpenFlag = 0;
  return 0;
}

int ChunkListStream::flush() { return -1; }

ChunkListStream::Chunk* ChunkListStream::appendChunk() {
  // If the data allocation throws, the chunk is freed before it is linked, so the chain stays as
  // it was.
  Chunk* chunk = new Chunk{nullptr, nullptr};
  try {
    chunk->data = new char[chunkSize];
  } catch (...) {
    delete chunk;
    throw;
  }
  if (!head) {
    head = chunk;
  } else {
    Chunk* last = head;
    while (last->next) last = last->next;
    last->next = chunk;
  }
  return chunk;
}

// `current` is null only when the position is at the end of the chain (an empty chain, or a
// boundary reached with no chunk after it), so a missing chunk is always appended at the end.
int ChunkListStream::write(const void* data, int length, int* done) {
  const char* source = static_cast<const char*>(data);
  int remaining = std::max(length, 0);
  while (remaining > 0) {
    if (!current) current = appendChunk();
    // With 1000-byte chunks, 120 bytes written at position 950 go in as 50 bytes here and 70 at
    // offset 0 of the next chunk.
    int offset = position % chunkSize;
    int count = std::min(remaining, chunkSize - offset);
    std::memcpy(current->data + offset, source, static_cast<size_t>(count));
    source += count;
    remaining -= count;
    position += count;
    if (position % chunkSize == 0) current = current->next;
  }
  // Overwriting less than the old contents doesn't shorten them.
  size = std::max(size, position);
  if (done) *done = length;
  return 0;
}

int ChunkListStream::read(void* buffer, int length, int* done) {
  if (done) *done = 0;
  if (position >= size) return 0;
  char* target = static_cast<char*>(buffer);
  int remaining = std::clamp(size - position, 0, std::max(length, 0));
  int copied = 0;
  while (remaining > 0) {
    if (!current) {
      if (done) *done = copied;
      return -1;
    }
    int offset = position % chunkSize;
    int count = std::min(remaining, chunkSize - offset);
    std::memcpy(target + copied, current->data + offset, static_cast<size_t>(count));
    copied += count;
    remaining -= count;
    position += count;
    if (position % chunkSize == 0) current = current->next;
  }
  if (done) *done = copied;
  return 0;
}

// Walks from head, so the cost grows with target. With 1000-byte chunks and size 2000, seeking to
// 2000 takes two steps and leaves current null; the next write then appends a chunk.
int ChunkListStream::seek(int64_t target) {
  if (target < 0 || target > size) return -1;
  Chunk* chunk = head;
  for (int64_t i = target / chunkSize; i > 0; --i) {
    if (!chunk) return -2;
    chunk = chunk->next;
  }
  position = static_cast<int>(target);
  current = chunk;
  return 0;
}

int ChunkListStream::seekRelative(int64_t offset) { return seek(position + offset); }
int ChunkListStream::seekEnd(int64_t) { return seek(size); }
int64_t ChunkListStream::getSize() { return size; }
int64_t ChunkListStream::tell() { return position; }
int ChunkListStream::isEnd() { return position == size; }
int ChunkListStream::isOpen() { return isOpenFlag; }

int ChunkListStream::chunkCount() const {
  int count = 0;
  for (Chunk* chunk = head; chunk; chunk = chunk->next) ++count;
  return count;
}
