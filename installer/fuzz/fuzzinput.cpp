#include "installer/fuzz/fuzzinput.h"

#include <unistd.h>

#include <cstdio>

std::string writeFuzzInput(const char* tag, const uint8_t* data, size_t size) {
  const std::string path = std::string("/tmp/kelo-") + tag + "-fuzz-" + std::to_string(getpid());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::string();
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written ? path : std::string();
}
