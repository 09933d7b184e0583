// Chunked writing of a scene file: nested chunks, each a 16-bit id and a 32-bit little-endian
// length of its contents, followed by the contents. Objects write their own data through it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

enum IOResult { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };

class ILoad;

class ISave {
public:
  // Bytes go to memory; capacity is what the medium takes (as a disk that fills up): a write
  // or chunk header beyond it fails.
  explicit ISave(std::size_t capacity = std::numeric_limits<std::size_t>::max());
  virtual ~ISave() = default;
  ISave(const ISave &) = delete;
  ISave &operator=(const ISave &) = delete;

  // Opens a chunk inside the current one. A header that does not fit fails the save.
  void BeginChunk(USHORT id);
  // Closes the innermost chunk; ignored when none is open.
  void EndChunk();
  // Appends nbytes; nwrit gets the count written. IO_ERROR when they do not all fit.
  IOResult Write(const void *buf, ULONG nbytes, ULONG *nwrit);

  // The number of an object of the file (see the scene file), -1 for null and objects outside
  // the file.
  int GetRefID(const void *object) const;
  void setRefID(const void *object, int id) { ids_[object] = id; }

  // Whether every header and write so far fitted.
  bool ok() const { return ok_; }
  const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
  bool append(const void *data, std::size_t size);

  std::size_t capacity_;
  std::vector<uint8_t> bytes_;
  std::vector<std::size_t> open_;
  std::unordered_map<const void *, int> ids_;
  bool ok_ = true;
};

// Little-endian fields of the host's chunks, written one by one. Each answers the write's
// result.
IOResult writeU8(ISave *isave, uint8_t value);
IOResult writeU16(ISave *isave, uint16_t value);
IOResult writeU32(ISave *isave, uint32_t value);
inline IOResult writeI32(ISave *isave, int32_t value) { return writeU32(isave, static_cast<uint32_t>(value)); }
IOResult writeF32(ISave *isave, float value);
// A 32-bit length, then the bytes.
IOResult writeText(ISave *isave, const std::string &text);
