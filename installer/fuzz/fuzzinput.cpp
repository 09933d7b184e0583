/*
 * Puts fuzz bytes into a /tmp file, its process id keeping simultaneous fuzzer processes apart.
 */
#include "installer/fuzz/fuzzinput.h"

#include "testing/fuzzinput.h"

#include <unistd.h>

std::string writeFuzzInput(const char* tag, const uint8_t* data, size_t size) {
  const std::string path = std::string("/tmp/kelo-") + tag + "-fuzz-" + std::to_string(getpid());
  return writeFuzzFile(path, data, size) ? path : std::string();
}
