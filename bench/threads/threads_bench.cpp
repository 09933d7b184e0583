// The worker pool's hand-out latency: one runParallel of 8 empty parts on warm workers, against
// starting and joining 8 threads for the same parts. The log's line rate: 8 threads writing
// 100,000 lines each through the log object into its file, against 8 threads writing the same
// lines with a plain locked fprintf; afterwards every line of the log file is checked whole and in
// its thread's order.
#include <benchmark/benchmark.h>

#include "foundation/klmaxrendprog.h"
#include "foundation/winthreadmanager.h"
#include "wincrt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int parts = 8;
constexpr int writers = 8;
constexpr int linesPerWriter = 100000;

class EmptyJob : public KUtils::ThreadJob {
 public:
  void run(int*, int*, int, int) override {}
};

void BM_RunParallelHandOut(benchmark::State& state) {
  KUtils::ThreadManager* pool = newThreadManager();
  EmptyJob job;
  pool->runParallel(parts, &job, nullptr, 0);
  for (auto _ : state) pool->runParallel(parts, &job, nullptr, 0);
  deleteThreadManager(pool);
}
BENCHMARK(BM_RunParallelHandOut)->UseRealTime();

void BM_SpawnAndJoinReference(benchmark::State& state) {
  EmptyJob job;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    int abortFlag = 0;
    int counter = 0;
    for (int i = 0; i < parts; ++i) threads.emplace_back([&, i] { job.run(&abortFlag, &counter, i, parts); });
    for (std::thread& thread : threads) thread.join();
  }
}
BENCHMARK(BM_SpawnAndJoinReference)->UseRealTime();

std::string folder;
KLMAXRendProg* logObject = nullptr;

// Every line after the banner must read "<stamp> thread T line I" whole, with I counting up per
// thread; returns the number of bad lines.
long checkLogFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int> next(writers, 0);
  long bad = 0;
  size_t start = 0;
  for (size_t end = bytes.find("\r\n"); end != std::string::npos; end = bytes.find("\r\n", start)) {
    std::string line = bytes.substr(start, end - start);
    start = end + 2;
    size_t at = line.find("] thread ");
    if (at == std::string::npos) continue;
    int thread = -1;
    int index = -1;
    char tail = 0;
    if (line[0] != '[' ||
        std::sscanf(line.c_str() + at, "] thread %d line %d%c", &thread, &index, &tail) != 2 || thread < 0 ||
        thread >= writers || index != next[thread]++)
      ++bad;
  }
  if (start != bytes.size()) ++bad;
  for (int count : next)
    if (count != linesPerWriter) ++bad;
  return bad;
}

void BM_LogLinesFromEightThreads(benchmark::State& state) {
  int thread = state.thread_index();
  int index = 0;
  for (auto _ : state) logObject->logMessage(0, 20000, "thread %i line %i", thread, index++);
  state.SetItemsProcessed(state.iterations());
  if (thread == 0) {
    logObject->closeLog();
    long bad = checkLogFile(folder + "/c/kelolog.txt");
    state.counters["bad_lines"] = static_cast<double>(bad);
    if (bad != 0) state.SkipWithError("torn, interleaved or missing lines in the log file");
  }
}
BENCHMARK(BM_LogLinesFromEightThreads)->Threads(writers)->Iterations(linesPerWriter)->UseRealTime();

std::mutex referenceMutex;
FILE* referenceFile = nullptr;

void BM_LockedFprintfReference(benchmark::State& state) {
  int thread = state.thread_index();
  int index = 0;
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(referenceMutex);
    std::fprintf(referenceFile, "[2026/Mar/7|09:05:03] thread %i line %i\n", thread, index++);
    std::fflush(referenceFile);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockedFprintfReference)->Threads(writers)->Iterations(linesPerWriter)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char name[] = "/tmp/kelo-threads-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) return 1;
  folder = name;
  setenv("KELO_DRIVE_ROOT", folder.c_str(), 1);
  logObject = new KLMAXRendProg;
  logObject->copyToHostLog = 0;
  logObject->initConsole(0);
  referenceFile = _fsopen("c:/reference.txt", "wt", _SH_DENYWR);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  logObject->closeLog();
  delete logObject;
  std::fclose(referenceFile);
  std::filesystem::remove_all(folder);
  return 0;
}
