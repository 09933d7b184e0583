// Fuzz target of the package reader: the bytes are a package file, walked at offset 0 and at an
// offset taken from the last byte, then every indexed entry is inflated.
#include "installer/fuzz/fuzztargets.h"

#include "installer/fuzz/fuzzinput.h"
#include "installer/installpackage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

int fuzzPackageReader(const uint8_t* data, size_t size) {
  const std::string path = writeFuzzInput("package", data, size);
  if (path.empty()) return 0;
  InstallPackage package;
  for (int64_t offset : {int64_t{0}, size > 0 ? int64_t{data[size - 1]} : int64_t{0}}) {
    package.open(path.c_str(), offset);
    for (int i = 0; i < static_cast<int>(package.index().size()); ++i) {
      size_t length = 0;
      std::unique_ptr<char[]> content;
      if (package.readEntry(i, &length, &content) == 0 && content[length] != '\0') __builtin_trap();
      package.findEntry(package.index()[static_cast<size_t>(i)].header.name);
    }
  }
  std::remove(path.c_str());
  return 0;
}

#ifdef KELO_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzPackageReader(data, size); }
#endif
