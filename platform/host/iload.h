// Chunked reading of a scene file (the layout of ISave). The file is outside input: every chunk
// is bounded by the one around it, so no read leaves the chunk it is in.
#pragma once

#include "host/isave.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ILoad;
class ReferenceTarget;

// Work that must wait until the whole scene has loaded. proc may delete the callback.
class PostLoadCallback {
public:
  virtual ~PostLoadCallback() = default;
  virtual void proc(ILoad *iload) = 0;
  // Lower priorities run first; 5 is the host's usual one.
  virtual int Priority() { return 5; }
};

class ILoad {
public:
  // Reads size bytes at data, which must outlive the reader.
  ILoad(const uint8_t *data, std::size_t size);
  // Deletes the callbacks that never ran.
  ~ILoad();
  ILoad(const ILoad &) = delete;
  ILoad &operator=(const ILoad &) = delete;

  // Opens the next chunk inside the current one: IO_END when none is left, IO_ERROR when its
  // header is cut short or its length passes the end of the chunk around it.
  IOResult OpenChunk();
  // The id of the open chunk; 0 at the top.
  USHORT CurChunkID() const;
  // The length of the open chunk's contents.
  ULONG CurChunkLength() const;
  // Bytes of the open chunk not yet read (or skipped by closing inner chunks).
  ULONG bytesLeftInChunk() const;
  // Skips the rest of the open chunk; IO_ERROR when none is open.
  IOResult CloseChunk();
  // The id of the chunk OpenChunk would open; 0 when there is none.
  USHORT PeekNextChunkID() const;
  // Reads up to nbytes of the open chunk; nread gets the count. IO_ERROR when fewer came.
  IOResult Read(void *buf, ULONG nbytes, ULONG *nread);

  // Runs callback after the whole scene has loaded, in priority order.
  void RegisterPostLoadCallback(PostLoadCallback *callback);
  // Runs the registered callbacks once each, the lowest priority first (registration order
  // among equals).
  void runPostLoadCallbacks();

  // The object of the file with that number, null for -1 and unknown numbers.
  ReferenceTarget *objectAt(int id) const;
  int objectCount() const { return static_cast<int>(objects_.size()); }
  void setObjects(std::vector<ReferenceTarget *> objects) { objects_ = std::move(objects); }

private:
  std::size_t chunkEnd() const;

  const uint8_t *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  struct Open {
    USHORT id;
    std::size_t start;
    std::size_t end;
  };
  std::vector<Open> open_;
  std::vector<PostLoadCallback *> callbacks_;
  std::vector<ReferenceTarget *> objects_;
};

// Little-endian fields, read one by one; IO_ERROR (value left alone) when the chunk ends first.
IOResult readU8(ILoad *iload, uint8_t &value);
IOResult readU16(ILoad *iload, uint16_t &value);
IOResult readU32(ILoad *iload, uint32_t &value);
IOResult readI32(ILoad *iload, int32_t &value);
IOResult readF32(ILoad *iload, float &value);
// A 32-bit length, then that many bytes; IO_ERROR when the length passes the chunk's end.
IOResult readText(ILoad *iload, std::string &text);
