// A whole frame as a user renders it: the kelo program renders a ~1M-triangle mesh (read from an
// OBJ file the benchmark writes) at 1280 x 720 with one light and no GI, through the renderer
// plug-in it loads, at 1 and 8 threads. Reported per run: wall time, the share of the frame before
// the first bucket (up to the program's first line of the image's progress, "Rendering image: 0%",
// which follows the ray trees' build), and the rays per second over the frame from the renderer's
// log. Each frame is rendered five times and reported by its median and mean: on a shared machine
// one frame's set-up can take half as long again as the next.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ratioreporter.h"
#include "wavygridobj.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const sceneText = R"({
  "image": {"width": 1280, "height": 720},
  "camera": "camera",
  "environment": {"background": [0.05, 0.06, 0.08], "ambient": [0.05, 0.05, 0.05]},
  "settings": {"system_keloLog_file": "frame.log"},
  "materials": {"grey": {"class": "Standard", "params": {"diffuse": [0.6, 0.6, 0.6]}}},
  "nodes": [
    {"name": "grid", "object": {"type": "mesh", "file": "grid.obj", "smooth": true}, "material": "grey"},
    {"name": "sun", "light": {"type": "omni", "color": [1, 1, 1], "intensity": 1.0},
     "transform": {"position": [60, -80, 200]}},
    {"name": "focus"},
    {"name": "camera", "camera": {"fov": 60}, "target": "focus", "transform": {"position": [0, -150, 110]}}
  ]
})";

struct Frame {
  double seconds = 0.0;
  double setupSeconds = 0.0;
  unsigned long long rays = 0;
};

// The scene's folder, written once per process.
const fs::path& sceneFolder() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("kelo-wholeframe-" + std::to_string(getpid()));
    fs::create_directories(path);
    std::ofstream(path / "grid.obj", std::ios::binary) << wavyGridObj(707);
    std::ofstream(path / "scene.json", std::ios::binary) << sceneText;
    return path;
  }();
  return folder;
}

unsigned long long raysInLog(const fs::path& log) {
  std::ifstream stream(log);
  std::stringstream text;
  text << stream.rdbuf();
  const std::string content = text.str();
  const std::string key = "Number of raycasts: ";
  const size_t at = content.rfind(key);
  return at == std::string::npos ? 0 : std::stoull(content.substr(at + key.size()));
}

// Runs the program; the set-up ends with the first progress line of the image's buckets.
bool renderFrame(int threads, Frame& frame, std::string& failure) {
  const fs::path& folder = sceneFolder();
  fs::remove(folder / "frame.log");
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    failure = "no pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const std::string threadText = std::to_string(threads);
  std::vector<std::string> args = {KELO_PROGRAM, "render", "scene.json", "-o", "frame.png", "--threads", threadText,
                                   "--plugins", KELO_PLUGIN_FOLDER};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, KELO_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    failure = "cannot run " KELO_PROGRAM;
    return false;
  }
  std::optional<Clock::time_point> firstBucket;
  std::string pending, output;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    const Clock::time_point now = Clock::now();
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      output += pending.substr(0, end + 1);
      if (!firstBucket && pending.compare(0, 17, "Rendering image: ") == 0) firstBucket = now;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const Clock::time_point end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failure = "the render failed: " + output.substr(0, 400);
    return false;
  }
  frame.seconds = std::chrono::duration<double>(end - start).count();
  frame.setupSeconds = std::chrono::duration<double>(firstBucket.value_or(end) - start).count();
  frame.rays = raysInLog(folder / "frame.log");
  return true;
}

void wholeFrame(benchmark::State& state, int threads) {
  Frame total;
  for (auto _ : state) {
    Frame frame;
    std::string failure;
    if (!renderFrame(threads, frame, failure)) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(frame.seconds);
    total.seconds += frame.seconds;
    total.setupSeconds += frame.setupSeconds;
    total.rays += frame.rays;
  }
  state.counters["before_first_bucket_%"] = 100.0 * total.setupSeconds / total.seconds;
  state.counters["setup_s"] = total.setupSeconds / static_cast<double>(state.iterations());
  state.counters["rays/s"] = static_cast<double>(total.rays) / total.seconds;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int threads : {1, 8})
    benchmark::RegisterBenchmark(("frame/threads:" + std::to_string(threads) + "/").c_str(), wholeFrame, threads)
        ->Unit(benchmark::kSecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  RatioReporter reporter("/threads:8/", "/threads:1/", "8 threads/1 thread ratio of frames per second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(sceneFolder(), ignored);
  return 0;
}
