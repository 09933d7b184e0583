// A growable in-memory stream of 64 KB blocks, on which the dialog templates are
// assembled. Its contents are discarded on close; it is empty after every open.
#pragma once

#include "foundation/stream.h"

#include "sobrane/table.h"

class BlockMemoryStream : public Stream {
 public:
  // Closed and empty.
  BlockMemoryStream() = default;
  // Closes the stream when it is open.
  ~BlockMemoryStream() override;

  // -1 when already open; else reopen; 0.
  int open() override;
  // -1 when not open; else frees all blocks, size 0, no current block, position -1; 0.
  int close() override;
  // Nothing to flush: 0.
  int flush() override;
  // -1 when not open; else copies through the blocks, adding blocks at the end; done = length; 0.
  int write(const void* data, int length, int* done) override;
  // The character count as a 32-bit little-endian integer, then the characters; -1 when fewer
  // characters than the count were written (or the count could not be written), else 0.
  int writeString(const char* text) override;
  // -1 when not open; else copies min(length, size - position) bytes; 0.
  int read(void* buffer, int length, int* done) override;
  // Uses the low 32 bits; -1 when position < 0 or position > size; the block holding the
  // position becomes the current one.
  int seek(int64_t position) override;
  int seekRelative(int64_t offset) override;
  // seek(size); the offset is not used.
  int seekEnd(int64_t offset) override;
  int64_t getSize() override;
  int64_t tell() override;
  int isEnd() override;
  // position >= 0.
  int isOpen() override;

  // Closes the stream when it is open, then position 0; 0.
  virtual int reopen();
  // Not supported: ignores its argument and returns -1.
  virtual int64_t unsupported(int64_t ignored);

  static constexpr int blockSize = 65536;
  int blockCount() const { return blocks.count; }
  int currentBlockIndex() const { return currentBlock; }

 private:
  struct Block {
    char* data;
    int capacity;
    int start;
  };

  void appendBlock();
  void freeBlocks();
  // Makes the block that the next byte at the position goes to or comes from current; with
  // `grow`, a block is appended at the end when there is none.
  void advanceBlock(bool grow);

  int size = 0;
  int position = -1;
  int currentBlock = -1;
  KUtils::Table<Block, 10> blocks;
};
