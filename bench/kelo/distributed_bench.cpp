// Distributed rendering on one machine: the demo scene rendered by the kelo program at one render
// thread, alone and as the client of two `kelo server` processes on the loopback, each also at one
// render thread. The servers start once, before the timing; each run is a whole client process,
// from its start to its image. The ratio is the speed-up that the two servers give.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ratioreporter.h"
#include "testing/freeport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path folder = fs::temp_directory_path() / ("kelo-distributed-bench-" + std::to_string(getpid()));

// Starts the program with its own host folder and the port; output to out (null: discarded).
// A server runs in a session of its own, as on a machine of its own: the scheduler shares a busy
// machine between sessions, so servers in the benchmark's session would only split its share.
pid_t start(std::vector<std::string> args, const std::string& hostDir, int port, const std::string& out = "/dev/null",
            const std::string& address = "", bool ownSession = false) {
  args.insert(args.begin(), KELO_PROGRAM);
  std::vector<std::string> variables = {"KELO_HOST_DIR=" + hostDir, "KELO_DRIVE_ROOT=" + hostDir + "/drives",
                                        "KELO_DR_PORT=" + std::to_string(port), "KELO_DR_ADDRESS=" + address};
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  posix_spawn(&child, KELO_PROGRAM, &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

class Servers {
public:
  explicit Servers(int count) : port(freeLoopbackPort()) {
    for (int i = 0; i < count; i++) {
      const std::string dir = (folder / ("server" + std::to_string(i))).string();
      fs::create_directories(dir);
      const std::string out = dir + "/out.txt";
      // Each server listens on its own address of the loopback.
      pids.push_back(start({"server", "--threads", "1", "--plugins", KELO_PLUGIN_FOLDER}, dir, port, out,
                           "127.0.0." + std::to_string(2 + i), true));
      waitReady(out);
    }
  }
  ~Servers() {
    for (pid_t pid : pids) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  const int port;

private:
  static void waitReady(const std::string& out) {
    for (int i = 0; i < 600; i++) {
      std::ifstream file(out);
      std::string text((std::istreambuf_iterator<char>(file)), {});
      if (text.find("waiting for jobs") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::vector<pid_t> pids;
};

void renderDemo(benchmark::State& state, bool distributed) {
  const std::string dir = (folder / (distributed ? "client" : "alone")).string();
  fs::create_directories(dir + "/plugcfg");
  std::ofstream(dir + "/plugcfg/kelo_dr.cfg") << "127.0.0.2 1\n127.0.0.3 1\n";
  std::unique_ptr<Servers> servers;
  if (distributed) servers = std::make_unique<Servers>(2);
  std::vector<std::string> args = {"render", std::string(KELO_SCENES_DIR) + "/demo.json", "-o", dir + "/demo.png",
                                   "--threads", "1", "--plugins", KELO_PLUGIN_FOLDER};
  if (distributed) args.insert(args.end(), {"--set", "system_distributedRender=true"});
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    int status = 0;
    waitpid(start(args, dir, servers ? servers->port : freeLoopbackPort()), &status, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the render failed");
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("demo/alone/", renderDemo, false)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
  benchmark::RegisterBenchmark("demo/distributed/", renderDemo, true)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
  RatioReporter reporter("/distributed/", "/alone/", "speed-up of a client with two servers over the client alone");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  fs::remove_all(folder);
  return 0;
}
