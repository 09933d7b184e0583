// Replays every fuzz corpus file through its fuzz target's entry, as the fuzzer would.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(FuzzCorpus, XmlReaderTakesEveryFile) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KELO_FUZZ_CORPUS_DIR "/xml")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 10);
}

}  // namespace
