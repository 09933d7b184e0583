/*
 * Turns a stream of bytes back into samples and adds them to a map. Opening empties the map;
 * writes collect bytes in a one-record buffer, which is decoded and added once full. Records may
 * be split across writes in any way, since the fill count carries over.
 */
#include "samplescope/irradiancemap/samplewritestream.h"

#include "samplescope/irradiancemap/defaultirradiancemap.h"

#include <algorithm>
#include <cstring>

void SampleWriteStream::appendWhole() {
  // A partial record stays in the buffer for later bytes. Callers hold the lock and have checked
  // map_.
  if (filled_ < SampleRecord::bytes) return;
  const KUtils::IrradianceSample sample = SampleRecord::decode(record_);
  map_->addSample(&sample);
  filled_ = 0;
}

int SampleWriteStream::open() {
  CriticalSectionLock locked(lock_);
  if (!map_) return -1;
  map_->freeMem();
  filled_ = 0;
  bytesWritten_ = 0;
  open_ = true;
  return 0;
}

int SampleWriteStream::close() {
  if (!open_) return -1;
  // A full record may still be waiting, so it is added before the buffer is reset; an incomplete
  // one is dropped. On a detached stream this gives -1, yet the stream still closes.
  const int result = flush();
  CriticalSectionLock locked(lock_);
  filled_ = 0;
  open_ = false;
  return result;
}

int SampleWriteStream::flush() {
  if (!open_) return -1;
  CriticalSectionLock locked(lock_);
  if (!map_) return -1;
  appendWhole();
  return 0;
}

int SampleWriteStream::write(const void* data, int length, int* done) {
  if (!open_) return -1;
  CriticalSectionLock locked(lock_);
  if (!map_) return -1;
  const unsigned char* in = static_cast<const unsigned char*>(data);
  int consumed = 0;
  while (consumed < length) {
    // Empties a full buffer first, so that n is at least 1 and the loop advances.
    appendWhole();
    const int n = std::min(SampleRecord::bytes - filled_, length - consumed);
    std::memcpy(record_ + filled_, in + consumed, static_cast<size_t>(n));
    filled_ += n;
    consumed += n;
  }
  bytesWritten_ += consumed;
  if (done) *done = consumed;
  return 0;
}

int SampleWriteStream::writeString(const char*) { return -1; }
int SampleWriteStream::read(void*, int, int*) { return -1; }
int SampleWriteStream::seek(int64_t) { return -1; }
int SampleWriteStream::seekRelative(int64_t) { return -1; }
int SampleWriteStream::seekEnd(int64_t) { return -1; }
int SampleWriteStream::truncate() { return -1; }

void SampleWriteStream::detach() {
  CriticalSectionLock locked(lock_);
  map_ = nullptr;
}
