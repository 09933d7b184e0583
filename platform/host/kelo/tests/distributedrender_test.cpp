// Distributed rendering through the kelo program: `kelo server` processes on the loopback and a
// client `kelo render` with distributed rendering on. A region renders the same wherever it is
// rendered, so the client's image equals a local render byte for byte however the regions were
// shared out, also when a server dies in the middle of the frame or refuses the client.
#include "kelotestsupport.h"
#include "sobrane/drconnection.h"
#include "testing/freeport.h"
#include "testing/helddescriptors.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

using kelotest::ProgramRun;
using kelotest::StartedProgram;

const std::string demoScene = std::string(KELO_SCENES_DIR) + "/demo.json";
// A frame that lasts long enough to kill a server while it renders.
const std::vector<std::string> slowSettings = {"--set", "imageSampler_type=0", "--set", "fixedRate_subdivs=2"};
// A frame of hours: four million samples for every pixel.
const std::vector<std::string> endlessSettings = {"--set", "imageSampler_type=0", "--set", "fixedRate_subdivs=2000"};

// Waits until the file holds text; false after 30 seconds.
bool waitForText(const std::string &file, const std::string &text) {
  for (int i = 0; i < 600; ++i) {
    if (kelotest::readFile(file).find(text) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Whether the program ends within limit seconds; one that does not is killed. It stays to be
// reaped.
bool endsInTime(const StartedProgram &program, double limit = 60.0) {
  if (kelotest::secondsUntilEnd(program, limit) < limit)
    return true;
  kill(program.pid, SIGKILL);
  return false;
}

std::string hostFile(const TempFolder &folder, const std::string &name) {
  std::filesystem::create_directories(folder / ".host/plugcfg");
  return folder / (".host/plugcfg/" + name);
}

class DistributedRender : public ::testing::Test {
protected:
  // Starts a render server on the test's port, ready for jobs.
  StartedProgram startServer(const TempFolder &folder, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = {"server", "--plugins", KELO_TEST_PLUGIN_FOLDER};
    args.insert(args.end(), extra.begin(), extra.end());
    StartedProgram server = kelotest::startProgram(args, folder, {{"KELO_DR_PORT", port}});
    EXPECT_TRUE(waitForText(server.outFile, "waiting for jobs"));
    return server;
  }
  ProgramRun stopServer(const StartedProgram &server) {
    kill(server.pid, SIGTERM);
    return kelotest::finishProgram(server);
  }
  // Starts a render of the demo scene on one thread: distributed to the loopback's server, or alone.
  StartedProgram startRender(const TempFolder &folder, bool distributed, const std::vector<std::string> &extra = {},
                             const std::string &scene = demoScene) {
    std::vector<std::string> args = {"render", scene, "-o", folder / "image.png", "--plugins",
                                     KELO_TEST_PLUGIN_FOLDER, "--threads", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (distributed) {
      kelotest::writeFile(hostFile(folder, "kelo_dr.cfg"), serverList);
      args.insert(args.end(), {"--set", "system_distributedRender=true"});
    }
    return kelotest::startProgram(args, folder, {{"KELO_DR_PORT", port}});
  }
  ProgramRun render(const TempFolder &folder, bool distributed, const std::vector<std::string> &extra = {},
                    const std::string &scene = demoScene) {
    return kelotest::finishProgram(startRender(folder, distributed, extra, scene));
  }
  // The image of a render without servers.
  std::string localImage(const std::vector<std::string> &extra = {}) {
    // The image does not depend on the thread count: the local render takes every processor.
    std::vector<std::string> allThreads = extra;
    allThreads.insert(allThreads.end(), {"--threads", "0"});
    const ProgramRun run = render(local, false, allThreads);
    EXPECT_EQ(run.status, 0) << run.err;
    return kelotest::readFile(local / "image.png");
  }
  static std::string programLog(const TempFolder &folder) { return kelotest::readFile(folder / ".drives/c/kelolog.txt"); }

  std::string port = std::to_string(freeLoopbackPort());
  // The kelo_dr.cfg of a distributed render.
  std::string serverList = "127.0.0.1 1\n";
  TempFolder serverFolder{"kelo-dr-server"};
  TempFolder client{"kelo-dr-client"};
  TempFolder local{"kelo-dr-local"};
};

TEST_F(DistributedRender, TheServersRegionsMakeTheImageOfALocalRender) {
  const StartedProgram server = startServer(serverFolder);
  const ProgramRun run = render(client, true);
  const ProgramRun served = stopServer(server);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(programLog(client).find("took the job"), std::string::npos);
  EXPECT_NE(served.out.find("job opened"), std::string::npos) << served.out;
  EXPECT_NE(served.out.find("job frame 0 rendered"), std::string::npos) << served.out;
  EXPECT_NE(served.out.find("job closed"), std::string::npos) << served.out;
  EXPECT_NE(served.err.find("Rendering image"), std::string::npos);
  EXPECT_EQ(kelotest::readFile(client / "image.png"), localImage());
  // The generated client scene is gone; the server's ends with its job.
  EXPECT_FALSE(std::filesystem::exists(client / ".host/dir29/kelo_client_scene.max"));
  EXPECT_FALSE(std::filesystem::exists(serverFolder / ".host/dir29/kelo_server_scene.max"));
}

// A server and a client started by a program that holds many files open number their sockets
// past 1024, beyond what an fd_set can take: they wait on them as on any other.
TEST_F(DistributedRender, ServerAndClientWithDescriptorsPast1024RenderTheImageOfALocalRender) {
  const HeldDescriptors held(1100);
  if (!held.holding())
    GTEST_SKIP() << "the hard limit of open descriptors leaves no room for 1100 of them";
  const StartedProgram server = startServer(serverFolder);
  const ProgramRun run = render(client, true);
  const ProgramRun served = stopServer(server);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_NE(programLog(client).find("took the job"), std::string::npos) << programLog(client);
  EXPECT_NE(served.out.find("job frame 0 rendered"), std::string::npos) << served.out;
  EXPECT_EQ(kelotest::readFile(client / "image.png"), localImage());
}

TEST_F(DistributedRender, AServerKilledInTheFrameLeavesItsRegionsToTheClient) {
  const StartedProgram server = startServer(serverFolder, {"--threads", "2"});
  const StartedProgram started = startRender(client, true, slowSettings);
  ASSERT_TRUE(waitForText(server.errFile, "Rendering image"));
  kill(server.pid, SIGKILL);
  kelotest::finishProgram(server);
  const ProgramRun run = kelotest::finishProgram(started);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(programLog(client).find("its regions are rendered here"), std::string::npos) << programLog(client);
  EXPECT_EQ(kelotest::readFile(client / "image.png"), localImage(slowSettings));
}

TEST_F(DistributedRender, AServerStoppedInTheFrameClosesItsJobAndEnds) {
  const StartedProgram server = startServer(serverFolder, {"--threads", "2"});
  const StartedProgram started = startRender(client, true, slowSettings);
  ASSERT_TRUE(waitForText(server.errFile, "Rendering image"));
  kill(server.pid, SIGTERM);
  EXPECT_TRUE(endsInTime(server));
  const ProgramRun served = kelotest::finishProgram(server);
  const ProgramRun run = kelotest::finishProgram(started);
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_NE(served.out.find("job closed\nkelo server: stopped"), std::string::npos) << served.out;
  // The renderer ended the job's sequence and freed what it held for it.
  EXPECT_NE(programLog(serverFolder).find("Close() done."), std::string::npos);
  // The client renders the server's regions itself, as when a server dies (above).
  EXPECT_EQ(run.status, 0) << run.err;
}

// A long-running server tells each job's warnings when they happen, once, and keeps none of them.
TEST_F(DistributedRender, AServerShowsAJobsWarningsBeforeItStops) {
  const std::string texture = kelotest::writeFile(client / "wood.png", "not an image");
  const std::string scene = kelotest::writeFile(client / "scene.json", R"({
    "image": {"width": 160, "height": 120},
    "maps": {"wood": {"class": "Bitmap", "params": {"fileName": "wood.png"}}},
    "nodes": [
      {"name": "floor", "object": {"type": "plane", "length": 200, "width": 200},
       "material": {"class": "Standard", "params": {"diffuseMap": "wood"}}},
      {"name": "camera", "camera": {"fov": 45}, "transform": {"position": [0, 0, 150]}}]})");
  const std::string warning = "kelo: warning: Kelo: The image file \"" + texture +
                              "\" of the map \"wood\" on node \"floor\" cannot be read as an image; the map renders black.\n";
  const StartedProgram server = startServer(serverFolder);
  const ProgramRun run = render(client, true, {}, scene);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(waitForText(server.outFile, "job closed"));
  EXPECT_NE(kelotest::readFile(server.errFile).find(warning), std::string::npos) << kelotest::readFile(server.errFile);
  const ProgramRun served = stopServer(server);
  const size_t first = served.err.find(warning);
  ASSERT_NE(first, std::string::npos) << served.err;
  EXPECT_EQ(served.err.find(warning, first + 1), std::string::npos) << served.err;
}

// A server's first job decides whether the renderer finds the particle-flow module for the
// server's life: a job with particles after one without renders them as a local render does.
TEST_F(DistributedRender, AServerRendersParticlesAfterAJobWithout) {
  // A white slab under the camera: a particle in the second job, a box in the first.
  const std::string slab = R"({"type": "box", "length": 400, "width": 400, "height": 1})";
  auto scene = [&](const std::string &name, const std::string &object) {
    return kelotest::writeFile(client / name, R"({
      "image": {"width": 160, "height": 120},
      "environment": {"background": [0, 0, 0], "ambient": [0, 0, 0]},
      "materials": {"white": {"class": "Standard", "params": {"diffuse": [1, 1, 1], "selfIllumAmount": 1}}},
      "nodes": [{"name": "slab", "object": )" + object + R"(, "material": "white"},
                {"name": "camera", "camera": {"fov": 45}, "transform": {"position": [0, 0, 150]}}]})");
  };
  const std::string plain = scene("plain.json", slab);
  const std::string particles =
      scene("particles.json", R"({"type": "particles", "shape": )" + slab +
                                  R"(, "particles": [{"position": [0, 0, 0], "speed": [1, 0, 0]}]})");
  // Many small regions, each taking a while, so that the server renders some of them.
  const std::vector<std::string> settings = {"--frames", "1", "--set", "system_region_x=8", "--set",
                                             "imageSampler_type=0", "--set", "fixedRate_subdivs=4"};
  const StartedProgram server = startServer(serverFolder);
  ASSERT_EQ(render(client, true, settings, plain).status, 0);
  const ProgramRun run = render(client, true, settings, particles);
  const ProgramRun served = stopServer(server);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(served.out.find("job opened", served.out.find("job closed")), std::string::npos) << served.out;
  const std::string image = kelotest::readFile(client / "image.png");
  ASSERT_EQ(render(local, false, settings, particles).status, 0);
  EXPECT_EQ(image, kelotest::readFile(local / "image.png"));
}

// A client cancelled while its server renders ends at once: the server gets no more regions, and
// the regions it renders are not waited for. The server drops that job as soon as its client has
// gone, and takes the next one.
TEST_F(DistributedRender, AClientCancelledInTheFrameEndsAtOnceAndItsServerTakesTheNextJob) {
  const StartedProgram server = startServer(serverFolder, {"--threads", "2"});
  const StartedProgram started = startRender(client, true, endlessSettings);
  ASSERT_TRUE(waitForText(server.errFile, "Rendering image: 0%"));
  // The server's threads hold regions.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(started.pid, SIGINT);
  const double seconds = kelotest::secondsUntilEnd(started, 30.0);
  if (seconds >= 30.0)
    kill(started.pid, SIGKILL);
  const ProgramRun run = kelotest::finishProgram(started);
  // Waiting for the server's regions takes minutes; the margin is for a loaded machine running
  // client and server.
  EXPECT_LT(seconds, 15.0);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("kelo: render cancelled at frame 0\n"), std::string::npos) << run.err;
  EXPECT_NE(programLog(client).find("the job of render server 127.0.0.1 ends"), std::string::npos) << programLog(client);
  EXPECT_EQ(programLog(client).find("failed ("), std::string::npos) << programLog(client);
  EXPECT_EQ(kelotest::entries(client), (std::vector<std::string>{".drives", ".host"}));

  TempFolder nextClient{"kelo-dr-next"};
  const ProgramRun next = render(nextClient, true);
  const ProgramRun served = stopServer(server);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_NE(programLog(nextClient).find("took the job"), std::string::npos) << programLog(nextClient);
  EXPECT_NE(served.out.find("job closed\njob opened"), std::string::npos) << served.out;
}

TEST_F(DistributedRender, AServerRefusesAClientItIsNotConfiguredFor) {
  kelotest::writeFile(hostFile(serverFolder, "kelo_dr_clients.cfg"), "10.1.2.3 1\n");
  const StartedProgram server = startServer(serverFolder);
  const ProgramRun run = render(client, true);
  const ProgramRun served = stopServer(server);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(programLog(client).find("refused the job"), std::string::npos) << programLog(client);
  EXPECT_EQ(served.out.find("job opened"), std::string::npos) << served.out;
  // Nothing of the refused client reached the server's disk.
  EXPECT_FALSE(std::filesystem::exists(serverFolder / ".host/dir29/kelo_server_scene.max"));
  EXPECT_EQ(kelotest::readFile(client / "image.png"), localImage());
}

// A scene larger than what a connection buffers on its way (a client's send buffer grows to
// 4 MiB at most): a grid of 400 x 400 squares, seen from above.
std::string writeLargeScene(const TempFolder &folder) {
  constexpr int cells = 400;
  std::string obj;
  for (int i = 0; i <= cells; ++i)
    for (int j = 0; j <= cells; ++j)
      obj += "v " + std::to_string(i - cells / 2) + " " + std::to_string(j - cells / 2) + " " +
             std::to_string((i * 7 + j * 13) % 5) + "\n";
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j) {
      const int a = i * (cells + 1) + j + 1, b = a + 1, c = a + cells + 1, d = c + 1;
      obj += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + "\nf " +
             std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(c) + "\n";
    }
  kelotest::writeFile(folder / "grid.obj", obj);
  return kelotest::writeFile(folder / "large.json", R"({
    "image": {"width": 64, "height": 48},
    "nodes": [{"name": "grid", "object": {"type": "mesh", "file": "grid.obj"}},
              {"name": "camera", "camera": {"fov": 45}, "transform": {"position": [0, 0, 300]}}]})");
}

// A server takes one job at a time: listed twice, it is asked once, as a second job would only
// wait for the first to end.
TEST_F(DistributedRender, AServerListedTwiceIsAskedOnce) {
  serverList = "127.0.0.1 1\n127.0.0.1 1\n";
  const StartedProgram server = startServer(serverFolder);
  const ProgramRun run = render(client, true);
  const ProgramRun served = stopServer(server);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string log = programLog(client);
  EXPECT_NE(log.find("Render server 127.0.0.1 is listed more than once; it is asked once."), std::string::npos) << log;
  EXPECT_NE(log.find("took the job"), std::string::npos) << log;
  EXPECT_EQ(log.find("refused the job"), std::string::npos) << log;
  const size_t opened = served.out.find("job opened");
  ASSERT_NE(opened, std::string::npos) << served.out;
  EXPECT_EQ(served.out.find("job opened", opened + 1), std::string::npos) << served.out;
  EXPECT_EQ(kelotest::readFile(client / "image.png"), localImage());
}

// A server busy with another client's job answers only when that job ends: the client renders
// meanwhile, alone, instead of waiting for it.
TEST_F(DistributedRender, AServerBusyWithAnotherClientDoesNotHoldTheRenderUp) {
  const std::string scene = writeLargeScene(client);
  const StartedProgram server = startServer(serverFolder, {"--threads", "2"});
  TempFolder other{"kelo-dr-other"};
  const StartedProgram busy = startRender(other, true, endlessSettings);
  ASSERT_TRUE(waitForText(server.errFile, "Rendering image: 0%"));
  const ProgramRun run = render(client, true, {}, scene);
  kill(busy.pid, SIGINT);
  EXPECT_TRUE(endsInTime(busy));
  kelotest::finishProgram(busy);
  const ProgramRun served = stopServer(server);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string log = programLog(client);
  EXPECT_NE(log.find("Render server 127.0.0.1 did not take the job before the render ended."), std::string::npos)
      << log;
  EXPECT_EQ(log.find("refused the job"), std::string::npos) << log;
  EXPECT_EQ(served.status, 0) << served.err;
  const std::string image = kelotest::readFile(client / "image.png");
  ASSERT_EQ(render(local, false, {}, scene).status, 0);
  EXPECT_EQ(image, kelotest::readFile(local / "image.png"));
}

// A peer on the servers' port that takes connections and then answers nothing, or says it is
// ready for the job and then never reads it.
class MutePeer {
public:
  MutePeer(int port, bool greets) {
    // As the transport's users do: a peer that has gone ends a send, not the process.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener = socket(AF_INET, SOCK_STREAM, 0);
    // A small window, so that the client's sends stop once its own buffer is full.
    const int small = 4096, on = 1;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    listening = bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listener, 8) == 0;
    thread = std::thread([this, greets] {
      while (!stopping) {
        if (!KUtils::waitForSocket(listener, false, 100))
          continue;
        const int connection = accept(listener, nullptr, nullptr);
        if (connection < 0)
          continue;
        connections.push_back(std::make_unique<KUtils::DRConnection>(connection));
        if (greets)
          connections.back()->send(KUtils::DRMessage::ready, nullptr, 0);
      }
    });
  }
  ~MutePeer() {
    stopping = true;
    thread.join();
    connections.clear();
    close(listener);
    WSACleanup();
  }
  bool listening = false;

private:
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::vector<std::unique_ptr<KUtils::DRConnection>> connections;
  std::thread thread;
};

TEST_F(DistributedRender, APeerThatSaysNothingOrReadsNothingDoesNotHoldTheRenderUp) {
  const std::string scene = writeLargeScene(client);
  ASSERT_EQ(render(local, false, {}, scene).status, 0);
  for (const bool greets : {false, true}) {
    const MutePeer peer(std::stoi(port), greets);
    ASSERT_TRUE(peer.listening);
    TempFolder folder{"kelo-dr-peer"};
    const StartedProgram started = startRender(folder, true, {}, scene);
    ASSERT_TRUE(endsInTime(started)) << "greets " << greets;
    const ProgramRun run = kelotest::finishProgram(started);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string log = programLog(folder);
    EXPECT_NE(log.find("Render server 127.0.0.1 did not take the job before the render ended."), std::string::npos)
        << "greets " << greets << "\n"
        << log;
    EXPECT_EQ(kelotest::readFile(folder / "image.png"), kelotest::readFile(local / "image.png")) << "greets " << greets;
  }
}

// The processor time, in seconds, that a process has used so far.
double processorSeconds(pid_t pid) {
  std::istringstream stat(kelotest::readFile("/proc/" + std::to_string(pid) + "/stat"));
  // The fields after the program's name, which may hold spaces, from the state on.
  std::string skipped;
  std::getline(stat, skipped, ')');
  std::vector<std::string> fields{std::istream_iterator<std::string>(stat), std::istream_iterator<std::string>()};
  if (fields.size() < 13)
    return 0.0;
  return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A server that has no descriptor left for a client that knocks waits, as for any job, instead
// of spinning a processor on the connection it cannot take, and still stops when asked.
TEST_F(DistributedRender, AServerOutOfDescriptorsDoesNotSpinOnAClientItCannotTake) {
  kelotest::ProgramLimits limits;
  limits.openFiles = 5; // the standard three, the job listener and the search socket
  const StartedProgram server = kelotest::startProgram({"server", "--plugins", KELO_TEST_PLUGIN_FOLDER}, serverFolder,
                                                       {{"KELO_DR_PORT", port}}, limits);
  ASSERT_TRUE(waitForText(server.outFile, "waiting for jobs"));
  const int knock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  ASSERT_EQ(connect(knock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  const double before = processorSeconds(server.pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Spinning takes a whole processor; waiting next to nothing.
  EXPECT_LT(processorSeconds(server.pid) - before, 0.5);
  close(knock);
  const ProgramRun served = stopServer(server);
  EXPECT_EQ(served.status, 0) << served.err;
}

// A server that cannot listen (its variables name no port or address, or its port is taken)
// says why and ends, instead of waiting for jobs that can never come; a mistyped address never
// opens it to every network, nor a mistyped port another program's.
TEST_F(DistributedRender, AServerThatCannotListenSaysWhyAndEnds) {
  const StartedProgram first = startServer(serverFolder);
  const struct {
    std::map<std::string, std::string> environment;
    std::string reason;
  } cases[] = {
      {{{"KELO_DR_PORT", port}, {"KELO_DR_ADDRESS", "localhost"}}, "KELO_DR_ADDRESS holds no dotted IPv4 address"},
      {{{"KELO_DR_PORT", port + "x"}}, "KELO_DR_PORT holds no port from 0 to 65535"},
      {{{"KELO_DR_PORT", port}}, "port " + port + ": Address already in use"},
  };
  for (const auto &c : cases) {
    TempFolder folder{"kelo-dr-second"};
    const StartedProgram second =
        kelotest::startProgram({"server", "--plugins", KELO_TEST_PLUGIN_FOLDER}, folder, c.environment);
    ASSERT_TRUE(endsInTime(second, 30.0)) << c.reason;
    const ProgramRun run = kelotest::finishProgram(second);
    EXPECT_EQ(run.status, 1) << c.reason;
    EXPECT_NE(run.err.find("kelo: Kelo error: The render server cannot listen for jobs: " + c.reason),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("kelo: the render server did not start\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("waiting for jobs"), std::string::npos) << run.out;
  }
  stopServer(first);
}

// A server whose plug-in folder holds no renderer, which is what listens for jobs, says so and
// ends, instead of waiting for jobs that can never come.
TEST_F(DistributedRender, AServerWithoutARendererPlugInSaysSoAndEnds) {
  TempFolder plugins{"kelo-dr-plugins"};
  const StartedProgram server =
      kelotest::startProgram({"server", "--plugins", plugins.path()}, serverFolder, {{"KELO_DR_PORT", port}});
  ASSERT_TRUE(endsInTime(server, 30.0));
  const ProgramRun run = kelotest::finishProgram(server);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("kelo: the render server did not start: no renderer plug-in is loaded\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("waiting for jobs"), std::string::npos) << run.out;
}

// A client whose port variable holds no port asks no server (never the default port, where
// another program may listen) and renders alone.
TEST_F(DistributedRender, AClientWithoutAPortRendersAlone) {
  kelotest::writeFile(hostFile(client, "kelo_dr.cfg"), "127.0.0.1 1\n");
  const ProgramRun run = kelotest::runProgram({"render", demoScene, "-o", client / "image.png", "--plugins",
                                               KELO_TEST_PLUGIN_FOLDER, "--threads", "1", "--set",
                                               "system_distributedRender=true"},
                                              client, {{"KELO_DR_PORT", "20204x"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(programLog(client).find("Render server 127.0.0.1 is not asked: KELO_DR_PORT holds no port from 0 to 65535."),
            std::string::npos)
      << programLog(client);
  EXPECT_EQ(kelotest::readFile(client / "image.png"), localImage());
}

} // namespace
