/*
 * Builds nested chunks in memory. BeginChunk writes a header whose length is still zero and pushes
 * its offset on a stack; EndChunk pops that offset and patches the real length in, so chunks close
 * innermost first. Bytes are added through append alone, and its first failure makes all later
 * ones fail.
 */
#include "host/isave.h"

#include <bit>
#include <cstring>
#include <string>

namespace {

// Two bytes of id, then four of length.
constexpr std::size_t headerSize = 6;

}  // namespace

ISave::ISave(std::size_t capacity) : capacity_(capacity) {}

bool ISave::append(const void *data, std::size_t size) {
  // Comparing with the room left avoids overflow in a sum; bytes_ never outgrows capacity_, so the
  // subtraction cannot wrap.
  if (!ok_ || size > capacity_ - bytes_.size()) {
    ok_ = false;
    return false;
  }
  const auto *p = static_cast<const uint8_t *>(data);
  bytes_.insert(bytes_.end(), p, p + size);
  return true;
}

void ISave::BeginChunk(USHORT id) {
  const uint8_t header[headerSize] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0, 0, 0};
  // Pushed even when the header then does not fit, so that each EndChunk still pops its own chunk.
  open_.push_back(bytes_.size());
  append(header, headerSize);
}

void ISave::EndChunk() {
  if (open_.empty())
    return;
  const std::size_t start = open_.back();
  open_.pop_back();
  if (!ok_)
    return;
  // Nested chunks count with their headers: a chunk holding just one empty chunk gets length 6.
  const std::size_t length = bytes_.size() - start - headerSize;
  if (length > 0xffffffffu) {
    ok_ = false;
    return;
  }
  for (int i = 0; i < 4; ++i)
    bytes_[start + 2 + i] = static_cast<uint8_t>(length >> (8 * i));
}

IOResult ISave::Write(const void *buf, ULONG nbytes, ULONG *nwrit) {
  const bool written = append(buf, nbytes);
  if (nwrit != nullptr)
    *nwrit = written ? nbytes : 0;
  return written ? IO_OK : IO_ERROR;
}

int ISave::GetRefID(const void *object) const {
  auto it = ids_.find(object);
  return object == nullptr || it == ids_.end() ? -1 : it->second;
}

namespace {

IOResult writeLE(ISave *isave, uint32_t value, int bytes) {
  uint8_t data[4];
  for (int i = 0; i < bytes; ++i)
    data[i] = static_cast<uint8_t>(value >> (8 * i));
  ULONG written = 0;
  return isave->Write(data, static_cast<ULONG>(bytes), &written);
}

}  // namespace

IOResult writeU8(ISave *isave, uint8_t value) { return writeLE(isave, value, 1); }
IOResult writeU16(ISave *isave, uint16_t value) { return writeLE(isave, value, 2); }
IOResult writeU32(ISave *isave, uint32_t value) { return writeLE(isave, value, 4); }
IOResult writeF32(ISave *isave, float value) { return writeLE(isave, std::bit_cast<uint32_t>(value), 4); }

IOResult writeText(ISave *isave, const std::string &text) {
  if (text.size() > 0xffffffffu || writeU32(isave, static_cast<uint32_t>(text.size())) != IO_OK)
    return IO_ERROR;
  ULONG written = 0;
  return isave->Write(text.data(), static_cast<ULONG>(text.size()), &written);
}
