/*
 * Builds counted records and the chunked copy on the virtual read and write, so a derived stream
 * need only supply the raw transfers. A record is a two-byte count, low byte first, then that many
 * bytes; both readers take the count through readCount before touching the data. Nothing here
 * seeks back after a failure, so bytes already transferred stay consumed or written.
 */
#include "foundation/stream.h"

#include <algorithm>
#include <cstring>

Stream::~Stream() = default;

int Stream::writeString(const char* text) {
  int done = 0;
  return write(text, static_cast<int>(std::strlen(text)), &done);
}

int Stream::writeCounted(const void* data, int length, int* done) {
  // The count field holds 16 bits: a longer record would be read back cut and misaligned.
  if (length < 0 || length > 0xffff) {
    if (done) *done = 0;
    return -1;
  }
  // A length of 300 (0x012c) is stored as 0x2c, 0x01.
  const unsigned char count[2] = {static_cast<unsigned char>(length & 0xff), static_cast<unsigned char>((length >> 8) & 0xff)};
  int written = 0;
  int result = write(count, 2, &written);
  // Set before the checks below, so the caller learns how much went out even on failure.
  if (done) *done = written;
  if (result != 0) return result;
  if (written < 2) return -1;
  if (length == 0) return 0;
  result = write(data, length, &written);
  if (done) *done = written + 2;
  return result;
}

namespace {

// Reads the two-byte little-endian count; 0 with the count, or the read's error, or -1 when
// fewer than two bytes came.
int readCount(Stream& stream, int* count, int* done) {
  unsigned char bytes[2] = {0, 0};
  int got = 0;
  int result = stream.read(bytes, 2, &got);
  if (done) *done = got;
  if (result != 0) return result;
  if (got < 2) return -1;
  *count = bytes[0] | (bytes[1] << 8);
  return 0;
}

}  // namespace

int Stream::readCounted(void* buffer, short* length, int* done) {
  *length = 0;
  int count = 0;
  int result = readCount(*this, &count, done);
  if (result != 0 || count == 0) return result;
  int got = 0;
  result = read(buffer, count, &got);
  if (done) *done = got + 2;
  *length = static_cast<short>(count);
  return result;
}

int Stream::readCountedString(char* buffer, unsigned short* capacity, int* done) {
  int count = 0;
  int result = readCount(*this, &count, done);
  if (result != 0 || count == 0) return result;
  // One place is kept for the NUL: a capacity of 8 admits at most 7 characters.
  if (count > static_cast<int>(*capacity) - 1) return -1;
  int got = 0;
  result = read(buffer, count, &got);
  // After a short read the text ends behind the bytes that came; the clamp keeps the index between
  // 0 and count whatever read reported.
  buffer[std::clamp(got, 0, count)] = '\0';
  if (done) *done = got + 2;
  *capacity = static_cast<unsigned short>(count);
  return result;
}

int Stream::truncate() { return -1; }

int copyStream(Stream* to, Stream* from, int64_t count, int64_t* bytesRead, int64_t* bytesWritten, int chunk) {
  *bytesRead = 0;
  *bytesWritten = 0;
  if (count <= 0) return 0;
  if (chunk <= 0) chunk = 0x8000;
  if (chunk > 0x2000000) chunk = 0x2000000;
  char* buffer = new char[chunk];
  int result = 0;
  int64_t remaining = count;
  // With count 70000 and chunk 32768 the passes ask for 32768, 32768 and 4464 bytes. A short read
  // still has its bytes written before the loop ends.
  for (bool last = false; !last && remaining > 0;) {
    const int asked = static_cast<int>(std::min<int64_t>(chunk, remaining));
    int got = 0;
    result = from->read(buffer, asked, &got);
    if (result != 0) break;
    *bytesRead += got;
    last = got < asked;
    int put = 0;
    result = to->write(buffer, got, &put);
    if (result != 0) break;
    *bytesWritten += put;
    remaining -= put;
    // A destination that takes fewer bytes than were read would lose them.
    if (put < got) {
      result = -1;
      break;
    }
  }
  // Errors break out of the loop instead of returning, so the buffer is released on those paths
  // too.
  delete[] buffer;
  return result;
}
