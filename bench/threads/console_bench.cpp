// The log's line rate with its console window: 8 threads writing info lines through a log object
// whose console window is present but hidden, as between renders, against the same log without a
// console window. Every console line is a synchronous message to the window's thread.
#include <benchmark/benchmark.h>

#include "foundation/klmaxrendprog.h"
#include "ratioreporter.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int writers = 8;
constexpr int linesPerWriter = 20000;

KLMAXRendProg* withConsole = nullptr;
KLMAXRendProg* withoutConsole = nullptr;

void BM_LogLines(benchmark::State& state, KLMAXRendProg** log) {
  int thread = state.thread_index();
  int index = 0;
  for (auto _ : state) (*log)->logMessage(0, 20000, "thread %i line %i", thread, index++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_LogLines, console, &withConsole)->Threads(writers)->Iterations(linesPerWriter)->UseRealTime();
BENCHMARK_CAPTURE(BM_LogLines, none, &withoutConsole)->Threads(writers)->Iterations(linesPerWriter)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char name[] = "/tmp/kelo-console-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) return 1;
  std::string folder = name;
  setenv("KELO_DRIVE_ROOT", folder.c_str(), 1);
  withConsole = new KLMAXRendProg;
  withConsole->copyToHostLog = 0;
  withConsole->initConsole(1);
  // The window's thread creates the window a moment later.
  for (int wait = 0; wait < 5000 && !withConsole->console().window(); ++wait) Sleep(1);
  withoutConsole = new KLMAXRendProg;
  withoutConsole->copyToHostLog = 0;
  withoutConsole->initConsole(0);
  withoutConsole->redirectLog("c:/kelolog-none.txt");

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("/console/", "/none/", "log lines per second with a hidden console window over without one");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();

  bool shown = withConsole->console().window() != nullptr;
  withConsole->closeLog();
  withoutConsole->closeLog();
  delete withConsole;
  delete withoutConsole;
  std::filesystem::remove_all(folder);
  return shown ? 0 : 1;
}
