/*
 * Keeps a byte stream in a table of equally large blocks, so that growing never moves bytes
 * already written. Reads and writes share one position, and a position of -1 marks the stream as
 * closed. Both loop over the blocks, calling advanceBlock before each copy to make the right block
 * current. Between calls the current block either holds the position or ends exactly at it, and
 * seek keeps to the same rule.
 */
#include "foundation/blockmemorystream.h"

#include <algorithm>
#include <cstring>

BlockMemoryStream::~BlockMemoryStream() {
  if (isOpen()) close();
  freeBlocks();
}

void BlockMemoryStream::freeBlocks() {
  for (int i = 0; i < blocks.count; ++i) delete[] blocks[i].data;
  blocks.freeMem();
}

int BlockMemoryStream::open() {
  if (isOpen()) return -1;
  return reopen();
}

int BlockMemoryStream::reopen() {
  if (isOpen()) close();
  position = 0;
  return 0;
}

int BlockMemoryStream::close() {
  if (!isOpen()) return -1;
  freeBlocks();
  size = 0;
  currentBlock = -1;
  position = -1;
  return 0;
}

int BlockMemoryStream::flush() { return 0; }

void BlockMemoryStream::appendBlock() {
  // Blocks lie end to end in stream offsets: the first starts at 0, the second at 65536, the third
  // at 131072.
  int start = blocks.count == 0 ? 0 : blocks[blocks.count - 1].start + blocks[blocks.count - 1].capacity;
  Block block{new char[blockSize], blockSize, start};
  try {
    blocks.append(block);
  } catch (...) {
    // The table doesn't hold the block yet, so the bytes must be freed here. currentBlock is still
    // unchanged at this point.
    delete[] block.data;
    throw;
  }
  currentBlock = blocks.count - 1;
}

void BlockMemoryStream::advanceBlock(bool grow) {
  const Block* last = blocks.count ? &blocks[blocks.count - 1] : nullptr;
  // Appends only when the position is at the very end of the last block, or when there is no block
  // at all; the null test must come first.
  if (grow && (!last || position == last->start + last->capacity)) {
    appendBlock();
    return;
  }
  const Block& current = blocks[currentBlock];
  // A copy that fills a block leaves it current with the position at its end, so the step to the
  // next block happens here. A read gets this far only with bytes left before size, so that next
  // block exists.
  if (position == current.start + current.capacity) ++currentBlock;
}

int BlockMemoryStream::write(const void* data, int length, int* done) {
  if (!isOpen()) {
    if (done) *done = 0;
    return -1;
  }
  const char* source = static_cast<const char*>(data);
  int remaining = std::max(length, 0);
  while (remaining > 0) {
    advanceBlock(true);
    Block& block = blocks[currentBlock];
    // Limits the copy to the current block: 10 bytes at position 65530 go as 6 into the first
    // block and 4 into the second.
    int count = std::min(remaining, block.start + block.capacity - position);
    std::memcpy(block.data + (position - block.start), source, static_cast<size_t>(count));
    source += count;
    remaining -= count;
    position += count;
    // Overwriting earlier bytes leaves the size alone; only writing past the end raises it.
    size = std::max(size, position);
  }
  if (done) *done = length;
  return 0;
}

int BlockMemoryStream::writeString(const char* text) {
  const int count = static_cast<int>(std::strlen(text));
  // Shifts fix the byte order whatever the machine. "abc" becomes 3, 0, 0, 0 and the three
  // characters, 7 bytes without a terminating null.
  const unsigned char countBytes[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                       static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
  int done = 0;
  if (write(countBytes, 4, &done) != 0 || done < 4) return -1;
  if (write(text, count, &done) != 0 || done < count) return -1;
  return 0;
}

int BlockMemoryStream::read(void* buffer, int length, int* done) {
  if (done) *done = 0;
  if (!isOpen()) return -1;
  char* target = static_cast<char*>(buffer);
  // With size 100 and position 90, a request for 20 bytes gives 10 and still returns 0, so callers
  // must look at done. The inner max keeps the upper bound of clamp from falling below 0.
  int remaining = std::clamp(size - position, 0, std::max(length, 0));
  int copied = 0;
  while (remaining > 0) {
    advanceBlock(false);
    const Block& block = blocks[currentBlock];
    int count = std::min(remaining, block.start + block.capacity - position);
    std::memcpy(target + copied, block.data + (position - block.start), static_cast<size_t>(count));
    copied += count;
    remaining -= count;
    position += count;
  }
  if (done) *done = copied;
  return 0;
}

// Fault mended: the bisection used to stop with low == high without looking at that block and
// left the last middle tried as current (three blocks, a seek into block 2 ended with block 1
// current), so the next read copied from the wrong block. It now ends on the block that holds p.
int BlockMemoryStream::seek(int64_t target) {
  const int p = static_cast<int>(static_cast<uint32_t>(target));
  if (p < 0 || p > size) return -1;
  position = p;
  if (currentBlock >= 0) {
    const Block& current = blocks[currentBlock];
    // The end of the block counts as inside, since advanceBlock moves on from there before the
    // next copy.
    if (current.start <= p && p <= current.start + current.capacity) return 0;
  }
  // A single block starts at 0 and reaches at least to size, so it needs no search. With three
  // blocks and p = 140000, block 1 ends at 131072, low becomes 2 and block 2 is chosen.
  if (blocks.count >= 2) {
    int low = 0, high = blocks.count - 1;
    while (low <= high) {
      int middle = (low + high) / 2;
      const Block& block = blocks[middle];
      if (p < block.start) {
        high = middle - 1;
      } else if (p <= block.start + block.capacity) {
        currentBlock = middle;
        break;
      } else {
        low = middle + 1;
      }
    }
  }
  return 0;
}

int BlockMemoryStream::seekRelative(int64_t offset) { return seek(position + offset); }
int BlockMemoryStream::seekEnd(int64_t) { return seek(size); }
int64_t BlockMemoryStream::getSize() { return size; }
int64_t BlockMemoryStream::tell() { return position; }
int BlockMemoryStream::isEnd() { return position == size; }
int BlockMemoryStream::isOpen() { return position >= 0; }

int64_t BlockMemoryStream::unsupported(int64_t) { return -1; }
