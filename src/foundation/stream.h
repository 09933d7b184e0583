// The system's byte stream: 64-bit positions and sizes; every operation that can
// fail returns 0 for success or an error code (-1 not open, already open, out of range, not
// supported or a short count; -2 a chunk-list seek past its chain; a file stream's platform error).
// The virtual operations keep the documented slot order; the core library calls streams through it.
#pragma once

#include <cstdint>

class Stream {
 public:
  virtual ~Stream();
  virtual int open() = 0;
  virtual int close() = 0;
  virtual int flush() = 0;
  // done receives the bytes written.
  virtual int write(const void* data, int length, int* done) = 0;
  // Writes the text's characters without the terminator; write's result. A stream that writes
  // more documents it.
  virtual int writeString(const char* text);
  // Writes the low 16 bits of length as two little-endian bytes, then (unless length is 0) the
  // length bytes of data; done = bytes written including the two. Fewer than two bytes written: -1.
  virtual int writeCounted(const void* data, int length, int* done);
  // done receives the bytes read.
  virtual int read(void* buffer, int length, int* done) = 0;
  // Reads a two-byte count and then that many bytes into buffer (which holds 65535 bytes);
  // *length = the count (0 first, and when the count is 0), done += 2 for the count.
  virtual int readCounted(void* buffer, short* length, int* done);
  // Reads a two-byte count and that many characters, terminated with a NUL, into buffer of
  // *capacity characters; *capacity becomes the count. A count of 0 leaves buffer and *capacity
  // as they were and returns 0; a count above *capacity - 1 returns -1 (the count is consumed).
  virtual int readCountedString(char* buffer, unsigned short* capacity, int* done);
  virtual int seek(int64_t position) = 0;
  virtual int seekRelative(int64_t offset) = 0;
  virtual int seekEnd(int64_t offset) = 0;
  virtual int64_t getSize() = 0;
  // Not supported by the base: -1.
  virtual int truncate();
  virtual int64_t tell() = 0;
  // Nonzero at the end.
  virtual int isEnd() = 0;
  virtual int isOpen() = 0;

 protected:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int openCount = 0;
};

// Copies count bytes from `from` to `to` in chunks of `chunk` bytes (0x8000 when 0 or less, at
// most 0x2000000). A read shorter than asked makes its pass the last. The totals start at 0 and
// tell how far the copy got; returns 0, or the first error of either stream. count <= 0: 0.
int copyStream(Stream* to, Stream* from, int64_t count, int64_t* bytesRead, int64_t* bytesWritten, int chunk);
