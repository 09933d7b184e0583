// A stream over one contiguous buffer that never grows.
#pragma once

#include "foundation/stream.h"

class MemoryStream : public Stream {
 public:
  // Empty, with no buffer.
  MemoryStream() = default;
  // Frees the buffer when owned.
  ~MemoryStream() override;

  // openCount + 1, position 0; 0.
  int open() override;
  // openCount - 1; 0.
  int close() override;
  // Not supported: -1.
  int flush() override;
  // Copies min(length, size - position) bytes; done = bytes copied; 0.
  int write(const void* data, int length, int* done) override;
  // At the end: done 0 and -1; else copies min(length, size - position) bytes; 0.
  int read(void* buffer, int length, int* done) override;
  // -1 when position < 0 or position > size.
  int seek(int64_t position) override;
  int seekRelative(int64_t offset) override;
  // Position = size - 1 - offset (seekEnd(0) lands on the last byte); -1 when offset < 0 or
  // offset > size - 1.
  int seekEnd(int64_t offset) override;
  int64_t getSize() override;
  int truncate() override;
  int64_t tell() override;
  int isEnd() override;
  int isOpen() override;

  // Replaces the buffer by a new owned one of size bytes; position 0.
  void allocate(int size);
  // Attaches data (not owned) of size bytes, freeing an owned buffer; 0.
  int setBuffer(void* data, int size);
  void* getBuffer() const { return buffer; }

 private:
  void release();

  int64_t position = 0;
  char* buffer = nullptr;
  int64_t size = 0;
  int ownsBuffer = 1;
};
