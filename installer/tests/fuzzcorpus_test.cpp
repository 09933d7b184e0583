// Replays every checked-in fuzz corpus through its fuzz target's body, as the fuzzer would.
#include "installer/fuzz/fuzztargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A corpus folder and the fuzz target that replays its files.
struct Corpus {
  const char* folder;
  int (*target)(const uint8_t*, size_t);
};

class FuzzCorpus : public ::testing::TestWithParam<Corpus> {};

TEST_P(FuzzCorpus, TheTargetTakesEveryFile) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KELO_FUZZ_CORPUS_DIR "/") + GetParam().folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // Read in binary mode so that no line end is translated and the target gets the exact bytes.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(GetParam().target(bytes.data(), bytes.size()), 0) << entry.path();
    ++files;
  }
  // Without this check a corpus folder that is empty or nearly so would pass with little or
  // nothing replayed.
  EXPECT_GT(files, 10);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values(Corpus{"xml", fuzzXmlReader}, Corpus{"package", fuzzPackageReader},
                                           Corpus{"journal", fuzzJournalReader}));

}  // namespace
