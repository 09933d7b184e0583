// Fields of the host's chunks, written and read one by one with the same calls, so one template
// describes a record for both directions: `template <class Io> void transfer(Io &io, Record &r)`.
// Every field is little-endian; a field that does not come keeps its value and clears ok().
#pragma once

#include "host/iload.h"
#include "host/isave.h"
#include "host/matrix3.h"
#include "host/point.h"

#include <cstdint>
#include <string>

class ChunkWriter {
public:
  explicit ChunkWriter(ISave *isave) : isave_(isave) {}
  void field(int32_t &value) { note(writeI32(isave_, value)); }
  void field(uint32_t &value) { note(writeU32(isave_, value)); }
  void field(float &value) { note(writeF32(isave_, value)); }
  void field(uint8_t &value) { note(writeU8(isave_, value)); }
  void field(bool &value) { note(writeU8(isave_, value ? 1 : 0)); }
  void field(std::string &text) { note(writeText(isave_, text)); }
  void field(Point3 &p);
  // Four rows of three floats, then the identity flags.
  void field(Matrix3 &m);
  void bytes(void *data, ULONG size);
  // Whether every write succeeded.
  bool ok() const { return ok_; }

private:
  void note(IOResult result) { ok_ = ok_ && result == IO_OK; }
  ISave *isave_;
  bool ok_ = true;
};

class ChunkReader {
public:
  explicit ChunkReader(ILoad *iload) : iload_(iload) {}
  void field(int32_t &value) { note(readI32(iload_, value)); }
  void field(uint32_t &value) { note(readU32(iload_, value)); }
  void field(float &value) { note(readF32(iload_, value)); }
  void field(uint8_t &value) { note(readU8(iload_, value)); }
  void field(bool &value);
  void field(std::string &text) { note(readText(iload_, text)); }
  void field(Point3 &p);
  // The stored identity flags are not trusted: they are worked out again from the values.
  void field(Matrix3 &m);
  void bytes(void *data, ULONG size);
  // Whether every field came whole and the chunk still holds count records of recordSize bytes,
  // which a count read from the file must pass before anything is sized by it.
  bool fits(uint32_t count, uint32_t recordSize) const {
    return ok_ && static_cast<uint64_t>(count) * recordSize <= iload_->bytesLeftInChunk();
  }
  // Whether every field came whole.
  bool ok() const { return ok_; }

private:
  void note(IOResult result) { ok_ = ok_ && result == IO_OK; }
  ILoad *iload_;
  bool ok_ = true;
};

// A field of another integer type (BOOL, enums, DWORD), carried as a 32-bit word.
template <class Io, class T>
void word(Io &io, T &value) {
  int32_t w = static_cast<int32_t>(value);
  io.field(w);
  value = static_cast<T>(w);
}
