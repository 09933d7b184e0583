// The install package: a blob of named zlib streams behind a 64-byte header, read whole into
// memory and indexed once per open; entries are inflated on request, each into its own block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Kinds of an entry header.
constexpr uint32_t packageEntryKind = 0x63270010;
constexpr uint32_t packageEndKind = 0x63270003;
constexpr uint32_t packageMagic[3] = {0x63276327, 0x75092612, 0x78011813};
constexpr int packageHeaderSize = 64;
constexpr int packageEntryHeaderSize = 608;

// One 608-byte entry header: kind at 0, content size at 4, stored size at 8, name at 332 (276
// bytes with its NUL); the bytes between are not read.
struct PackageEntryHeader {
  uint32_t kind = 0;
  uint32_t contentSize = 0;
  uint32_t storedSize = 0;
  char name[276] = {};
};

struct PackageIndexRecord {
  // Offset of the header from the package's start.
  int64_t offset = 0;
  PackageEntryHeader header;
};

class InstallPackage {
 public:
  // Results of open besides 0.
  enum Result {
    cannotOpen = -2,
    seekFailed = -3,
    readFailed = -4,  // also when the package cannot be held in memory
    firstMagicDiffers = -5,
    secondMagicDiffers = -6,
    thirdMagicDiffers = -7,
    unknownKind = -8,
    // The start lies beyond the file, the package is shorter than its header, or a header or an
    // entry's stored data reaches past the package's end, or an entry name has no NUL.
    damaged = -9,
  };

  // Reads the package that runs from offset to the end of the file and indexes its entries up
  // to the end header; bytes after it are never looked at. Every open starts a new index; on
  // failure no package bytes are held and the index is empty.
  int open(const char* path, int64_t offset);
  // The last entry named exactly name, or -1. Answers from the index also after close.
  int findEntry(const char* name) const;
  // Inflates entry index into a new block of its content followed by a NUL; size is the
  // inflated length. -1 (size 0, no block) for an index out of range, while no package bytes are
  // held, for a content size deflate cannot make from the stored size, or any zlib error
  // (including content more than 1024 bytes longer than recorded).
  int readEntry(int index, size_t* size, std::unique_ptr<char[]>* data) const;
  // findEntry, then readEntry; -1 when the name is not found.
  int readEntryByName(const char* name, size_t* size, std::unique_ptr<char[]>* data) const;
  // Releases the package bytes; the index stays. 0.
  int close();

  const std::vector<PackageIndexRecord>& index() const { return records; }
  bool holdsBytes() const { return bytes != nullptr; }

 private:
  int fail(int code);
  int walkEntries();

  std::unique_ptr<unsigned char[]> bytes;
  int64_t size = 0;
  std::vector<PackageIndexRecord> records;
};
