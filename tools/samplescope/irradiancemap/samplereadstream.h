// A stream that reads an irradiance map's samples as bytes: the 84-byte records, back to back, in
// store order. Made and released by the map, which detaches it when the map goes first; a
// detached stream answers -1 instead of touching the map.
#pragma once

#include "foundation/criticalsection.h"
#include "foundation/sequence.h"
#include "foundation/stream.h"
#include "samplescope/irradiancemap/samplerecord.h"
#include "sobrane/irradiancesample.h"

class DefaultIrradianceMap;

class SampleReadStream final : public Stream {
 public:
  explicit SampleReadStream(DefaultIrradianceMap* map) : map_(map) {}

  // Starts at the first sample; -1 when detached.
  int open() override;
  // -1 when not open.
  int close() override;
  // Nothing to flush: 0.
  int flush() override { return 0; }
  // Reads on from the current sample; at the end done is 0 and the answer 0. -1 when not open
  // or detached.
  int read(void* buffer, int length, int* done) override;
  // The map's sample count times the record size; 0 when detached.
  int64_t getSize() override;
  // The bytes read since opening.
  int64_t tell() override { return bytesRead_; }
  // 1 once every sample has been read.
  int isEnd() override { return current_ ? 0 : 1; }
  int isOpen() override { return open_ ? 1 : 0; }

  // Not supported: -1, nothing changes.
  int write(const void* data, int length, int* done) override;
  int writeString(const char* text) override;
  int seek(int64_t position) override;
  int seekRelative(int64_t offset) override;
  int seekEnd(int64_t offset) override;
  int truncate() override;

  // Forgets the map, under the stream's lock.
  virtual void detach();

 private:
  CriticalSection lock_;
  DefaultIrradianceMap* map_;
  SequenceIterator<KUtils::IrradianceSample> next_;
  const KUtils::IrradianceSample* current_ = nullptr;
  unsigned char record_[SampleRecord::bytes] = {};  // the current sample's bytes
  int byteIndex_ = 0;
  int64_t bytesRead_ = 0;
  bool open_ = false;

  // Moves to the next sample in store order; false at the end.
  bool step();
};
