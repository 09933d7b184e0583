// A stream over a chain of equal chunks that keeps its contents across close and open
//; the settings code saves and loads a block of settings through it.
#pragma once

#include "foundation/stream.h"

class ChunkListStream : public Stream {
 public:
  // Empty and closed; chunkSize bytes per chunk (the settings code uses 1000).
  explicit ChunkListStream(int chunkSize);
  // Frees every chunk.
  ~ChunkListStream() override;

  // -1 when already open; else rewinds to the first chunk; 0.
  int open() override;
  // Not open afterwards (the chunks stay); 0.
  int close() override;
  // Not supported: -1.
  int flush() override;
  // Appends or overwrites through the chunks, adding chunks as needed; done = length; 0.
  int write(const void* data, int length, int* done) override;
  // At the end: done 0 and 0; else copies min(length, size - position) bytes; -1 when a chunk
  // is missing.
  int read(void* buffer, int length, int* done) override;
  // -1 when position < 0 or position > size; -2 when the chain is shorter than the position.
  int seek(int64_t position) override;
  int seekRelative(int64_t offset) override;
  // seek(size); the offset is not used.
  int seekEnd(int64_t offset) override;
  int64_t getSize() override;
  int64_t tell() override;
  int isEnd() override;
  int isOpen() override;

  // Number of chunks in the chain.
  int chunkCount() const;

 private:
  struct Chunk {
    char* data;
    Chunk* next;
  };

  Chunk* appendChunk();

  Chunk* head = nullptr;
  int size = 0;
  Chunk* current = nullptr;
  int position = 0;
  int isOpenFlag = 0;
  int chunkSize;
};
