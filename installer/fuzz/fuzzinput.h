// The fuzz targets that read files get the fuzzer's bytes through a scratch file of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the bytes to a file named after the tag and the process; its path, or an empty text
// when it cannot be written. The caller removes it.
std::string writeFuzzInput(const char* tag, const uint8_t* data, size_t size);
