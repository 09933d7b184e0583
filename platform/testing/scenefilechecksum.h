// Puts a correct checksum over a host scene file's bytes after the first 16, so that damage to its
// chunks reaches the chunk readers instead of being refused by the checksum.
#pragma once

#include <cstdint>
#include <vector>

#include <zlib.h>

inline void resealChecksum(std::vector<uint8_t> &bytes) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data() + 16, static_cast<uInt>(bytes.size() - 16));
  for (int i = 0; i < 4; ++i)
    bytes[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
}
