/*
 * Serves a map's samples as a byte stream by encoding one record at a time and copying from it.
 * Opening encodes the first sample; reading uses up the record and steps to the next one when more
 * bytes are wanted. The iterator, the current record and the position in it carry over between
 * reads, so a read may begin or end anywhere inside a record.
 */
#include "samplescope/irradiancemap/samplereadstream.h"

#include "samplescope/irradiancemap/defaultirradiancemap.h"

#include <algorithm>
#include <cstring>

bool SampleReadStream::step() {
  current_ = next_.nextPointer();
  byteIndex_ = 0;
  if (!current_) return false;
  SampleRecord::encode(*current_, record_);
  return true;
}

int SampleReadStream::open() {
  CriticalSectionLock locked(lock_);
  if (!map_) return -1;
  next_ = map_->sampleIterator();
  // In an empty map this leaves current_ null; opening still succeeds, and reads then deliver 0
  // bytes.
  step();
  bytesRead_ = 0;
  open_ = true;
  return 0;
}

int SampleReadStream::close() {
  CriticalSectionLock locked(lock_);
  if (!open_) return -1;
  current_ = nullptr;
  byteIndex_ = 0;
  bytesRead_ = 0;
  open_ = false;
  return 0;
}

int SampleReadStream::read(void* buffer, int length, int* done) {
  if (!open_) return -1;
  if (!current_) {
    if (done) *done = 0;
    return 0;
  }
  CriticalSectionLock locked(lock_);
  if (!map_) return -1;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  int copied = 0;
  while (copied < length) {
    // A read of 100 bytes from the start copies one record of 84, steps, and copies 16 of the
    // next, leaving byteIndex_ at 16.
    if (byteIndex_ < SampleRecord::bytes) {
      const int n = std::min(SampleRecord::bytes - byteIndex_, length - copied);
      std::memcpy(out + copied, record_ + byteIndex_, static_cast<size_t>(n));
      byteIndex_ += n;
      copied += n;
    } else if (!step()) {
      break;
    }
  }
  bytesRead_ += copied;
  if (done) *done = copied;
  return 0;
}

int64_t SampleReadStream::getSize() {
  CriticalSectionLock locked(lock_);
  // Widened before multiplying, since the byte count passes the 32-bit range at about 25.6 million
  // samples.
  return map_ ? static_cast<int64_t>(map_->sampleCount()) * SampleRecord::bytes : 0;
}

int SampleReadStream::write(const void*, int, int*) { return -1; }
int SampleReadStream::writeString(const char*) { return -1; }
int SampleReadStream::seek(int64_t) { return -1; }
int SampleReadStream::seekRelative(int64_t) { return -1; }
int SampleReadStream::seekEnd(int64_t) { return -1; }
int SampleReadStream::truncate() { return -1; }

void SampleReadStream::detach() {
  CriticalSectionLock locked(lock_);
  map_ = nullptr;
}
