/*
 * Carries compound fields as runs of simple ones, in the same order for writing and reading, and
 * notes failures for ok().
 */
#include "host/chunkfields.h"

void ChunkWriter::field(Point3 &p) {
  field(p.x);
  field(p.y);
  field(p.z);
}

void ChunkWriter::field(Matrix3 &m) {
  for (int row = 0; row < 4; ++row)
    field(m[row]);
  uint32_t flags = m.GetIdentFlags();
  field(flags);
}

void ChunkWriter::bytes(void *data, ULONG size) {
  ULONG written = 0;
  note(isave_->Write(data, size, &written));
}

void ChunkReader::field(bool &value) {
  // Starting from the current value keeps it when the byte does not come.
  uint8_t b = value ? 1 : 0;
  field(b);
  value = b != 0;
}

void ChunkReader::field(Point3 &p) {
  field(p.x);
  field(p.y);
  field(p.z);
}

void ChunkReader::field(Matrix3 &m) {
  for (int row = 0; row < 4; ++row)
    field(m[row]);
  // The flags word is read only to move past it; otherwise the next field would start there.
  uint32_t flags = 0;
  field(flags);
  m.ValidateFlags();
}

void ChunkReader::bytes(void *data, ULONG size) {
  ULONG read = 0;
  note(iload_->Read(data, size, &read));
}
