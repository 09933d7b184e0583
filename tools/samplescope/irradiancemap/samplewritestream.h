// A stream that turns the bytes written to it into an irradiance map's samples, one for every 84
// bytes. Opening it empties the map, which is then rebuilt from the bytes; a complete record is
// appended when the next byte arrives, at flush or at close, and a partial one is dropped at close.
// Made and released by the map, which detaches it when the map goes first; a detached stream
// answers -1 instead of touching the map.
#pragma once

#include "foundation/criticalsection.h"
#include "foundation/stream.h"
#include "samplescope/irradiancemap/samplerecord.h"

class DefaultIrradianceMap;

class SampleWriteStream final : public Stream {
 public:
  explicit SampleWriteStream(DefaultIrradianceMap* map) : map_(map) {}

  // Frees every sample of the map; -1 when detached.
  int open() override;
  // Flushes, drops a partial record and closes; flush's answer. -1 when not open.
  int close() override;
  // Appends a complete record in the buffer; -1 when not open or detached.
  int flush() override;
  // Takes every byte; -1 when not open or detached.
  int write(const void* data, int length, int* done) override;
  // The bytes written since opening.
  int64_t getSize() override { return bytesWritten_; }
  int64_t tell() override { return bytesWritten_; }
  int isEnd() override { return 1; }
  int isOpen() override { return open_ ? 1 : 0; }

  // Not supported: -1, nothing changes.
  int writeString(const char* text) override;
  int read(void* buffer, int length, int* done) override;
  int seek(int64_t position) override;
  int seekRelative(int64_t offset) override;
  int seekEnd(int64_t offset) override;
  int truncate() override;

  // Forgets the map, under the stream's lock.
  virtual void detach();

 private:
  CriticalSection lock_;
  DefaultIrradianceMap* map_;
  unsigned char record_[SampleRecord::bytes] = {};
  int filled_ = 0;
  int64_t bytesWritten_ = 0;
  bool open_ = false;

  // Appends the buffer as a sample when it holds a whole record.
  void appendWhole();
};
