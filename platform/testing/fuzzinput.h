// Fuzz targets hand the fuzzer's bytes to readers of files through scratch files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <stdlib.h>

// Writes the bytes to path, replacing what it held; false when the file cannot be written. An
// empty input writes nothing: the fuzzer may hand it without a buffer.
inline bool writeFuzzFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// A new scratch folder named after tag, made the win32 layer's drive root for the process; a
// failure ends the run.
inline std::string fuzzDriveRoot(const char *tag) {
  std::string folder = std::string("/tmp/kelo-") + tag + "-fuzz-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr || setenv("KELO_DRIVE_ROOT", folder.c_str(), 1) != 0)
    std::abort();
  return folder;
}
