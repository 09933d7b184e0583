// Opening a package of 4,000 entries of mixed sizes (about 256 MB stored) and inflating every
// entry by name, against reading the same file into memory and calling zlib's uncompress on the
// same streams. Both count the inflated bytes; the ratio of their rates is printed at the end.
// Rates are per second of the process's processor time (reading from the page cache included),
// which other work on a shared machine stretches less than wall time; each side runs five times.
#include <benchmark/benchmark.h>

#include "installer/installpackage.h"
#include "packagewriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int entryCount = 4000;

struct Entry {
  std::string name;
  size_t offset;  // of the stored data in the file
  size_t stored;
  size_t content;
};

std::string packagePath;
std::vector<Entry> entries;
int64_t contentBytes = 0;

// Sizes from 1.5 KB to 384 KB in nine steps; bytes from a 64-symbol alphabet, which deflate
// stores at about three quarters of their size, like the mix of binaries and data in a release.
void writePackage() {
  packagePath = (std::filesystem::temp_directory_path() / "kelo-package-bench.pkg").string();
  std::mt19937 random(2007);
  PackageWriter writer;
  for (int i = 0; i < entryCount; ++i) {
    std::string content(static_cast<size_t>(1536) << (i % 9), '\0');
    for (char& c : content) c = static_cast<char>('0' + (random() & 63));
    Entry entry{"file" + std::to_string(i) + ".bin", 0, 0, content.size()};
    std::string stored = PackageWriter::compress(content, 1);
    entry.offset = writer.bytes().size() + 608;
    entry.stored = stored.size();
    writer.addRaw(entry.name, static_cast<uint32_t>(content.size()), stored);
    contentBytes += static_cast<int64_t>(content.size());
    entries.push_back(entry);
  }
  writer.end();
  writer.writeTo(packagePath);
  // Both sides read from the page cache, not the disk the writer has just filled.
  std::vector<char> warm(writer.bytes().size());
  FILE* file = std::fopen(packagePath.c_str(), "rb");
  if (!file || std::fread(warm.data(), 1, warm.size(), file) != warm.size()) std::printf("package not readable\n");
  if (file) std::fclose(file);
  std::printf("package: %d entries, %.1f MB stored, %.1f MB inflated\n", entryCount,
              static_cast<double>(writer.bytes().size()) / (1 << 20), static_cast<double>(contentBytes) / (1 << 20));
}

void BM_PackageInflateByName(benchmark::State& state) {
  for (auto _ : state) {
    InstallPackage package;
    if (package.open(packagePath.c_str(), 0) != 0) state.SkipWithError("the package does not open");
    for (const Entry& entry : entries) {
      size_t size = 0;
      std::unique_ptr<char[]> data;
      if (package.readEntryByName(entry.name.c_str(), &size, &data) != 0 || size != entry.content)
        state.SkipWithError("an entry does not inflate");
      benchmark::DoNotOptimize(data.get());
    }
  }
  state.SetBytesProcessed(state.iterations() * contentBytes);
}
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_PackageInflateByName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

void BM_ReadAndUncompressReference(benchmark::State& state) {
  for (auto _ : state) {
    FILE* file = std::fopen(packagePath.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    const size_t size = static_cast<size_t>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    if (std::fread(bytes.get(), 1, size, file) != size) state.SkipWithError("the file does not read");
    std::fclose(file);
    for (const Entry& entry : entries) {
      std::unique_ptr<char[]> data(new char[entry.content + 1]);
      uLongf length = static_cast<uLongf>(entry.content);
      if (uncompress(reinterpret_cast<Bytef*>(data.get()), &length, bytes.get() + entry.offset,
                     static_cast<uLong>(entry.stored)) != Z_OK)
        state.SkipWithError("an entry does not inflate");
      benchmark::DoNotOptimize(data.get());
    }
  }
  state.SetBytesProcessed(state.iterations() * contentBytes);
}
BENCHMARK(BM_ReadAndUncompressReference)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

// The ratio compares the fastest of the repetitions on each side: on a shared machine the
// slower ones measure the neighbours.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.aggregate_name == "min") fastestTimes[run.run_name.function_name] = run.GetAdjustedCPUTime();
  }
  void printRatio() const {
    auto ours = fastestTimes.find("BM_PackageInflateByName");
    auto reference = fastestTimes.find("BM_ReadAndUncompressReference");
    if (ours != fastestTimes.end() && reference != fastestTimes.end())
      std::printf("\npackage reader / reference, bytes per second: %.3f\n", reference->second / ours->second);
  }

 private:
  std::map<std::string, double> fastestTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  writePackage();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  std::filesystem::remove(packagePath);
  return 0;
}
