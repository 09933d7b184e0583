// The bitmap manager's Load, the entry through which maps' files are read, on arbitrary bytes in
// a scratch file: the file's signature picks the PNG or EXR reader. Each input loads a bitmap of
// the size it reports or is refused with a status; anything else is a finding.
#include "fuzzbitmapload.h"
#include "testing/fuzzinput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string imagePath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  imagePath = "/tmp/kelo-bitmap-fuzz-" + std::to_string(getpid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!writeFuzzFile(imagePath, data, size))
    std::abort();
  loadFuzzBitmap(imagePath.c_str());
  std::remove(imagePath.c_str());
  return 0;
}
