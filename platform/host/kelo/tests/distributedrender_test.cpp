// Distributed rendering through the kelo program: `kelo server` processes on the loopback and a
// client `kelo render` with distributed rendering on. A region renders the same wherever it is
// rendered, so the client's image equals a local render byte for byte however the regions were
// shared out, also when a server dies in the middle of the frame or refuses the client.
#include "kelotestsupport.h"
#include "testing/freeport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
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
  StartedProgram startRender(const TempFolder &folder, bool distributed, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = {"render", demoScene, "-o", folder / "image.png", "--plugins",
                                     KELO_TEST_PLUGIN_FOLDER, "--threads", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (distributed) {
      kelotest::writeFile(hostFile(folder, "kelo_dr.cfg"), "127.0.0.1 1\n");
      args.insert(args.end(), {"--set", "system_distributedRender=true"});
    }
    return kelotest::startProgram(args, folder, {{"KELO_DR_PORT", port}});
  }
  ProgramRun render(const TempFolder &folder, bool distributed, const std::vector<std::string> &extra = {}) {
    return kelotest::finishProgram(startRender(folder, distributed, extra));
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
  static std::string clientLog(const TempFolder &folder) { return kelotest::readFile(folder / ".drives/c/kelolog.txt"); }

  std::string port = std::to_string(freeLoopbackPort());
  TempFolder serverFolder{"kelo-dr-server"};
  TempFolder client{"kelo-dr-client"};
  TempFolder local{"kelo-dr-local"};
};

TEST_F(DistributedRender, TheServersRegionsMakeTheImageOfALocalRender) {
  const StartedProgram server = startServer(serverFolder);
  const ProgramRun run = render(client, true);
  const ProgramRun served = stopServer(server);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(clientLog(client).find("took the job"), std::string::npos);
  EXPECT_NE(served.out.find("job opened"), std::string::npos) << served.out;
  EXPECT_NE(served.out.find("job frame 0 rendered"), std::string::npos) << served.out;
  EXPECT_NE(served.out.find("job closed"), std::string::npos) << served.out;
  EXPECT_NE(served.err.find("Rendering image"), std::string::npos);
  EXPECT_EQ(kelotest::readFile(client / "image.png"), localImage());
  // The generated client scene is gone; the server's ends with its job.
  EXPECT_FALSE(std::filesystem::exists(client / ".host/dir29/kelo_client_scene.max"));
  EXPECT_FALSE(std::filesystem::exists(serverFolder / ".host/dir29/kelo_server_scene.max"));
}

TEST_F(DistributedRender, AServerKilledInTheFrameLeavesItsRegionsToTheClient) {
  const StartedProgram server = startServer(serverFolder, {"--threads", "2"});
  const StartedProgram started = startRender(client, true, slowSettings);
  ASSERT_TRUE(waitForText(server.errFile, "Rendering image"));
  kill(server.pid, SIGKILL);
  kelotest::finishProgram(server);
  const ProgramRun run = kelotest::finishProgram(started);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(clientLog(client).find("its regions are rendered here"), std::string::npos) << clientLog(client);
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
  // The client renders the server's regions itself, as when a server dies (above).
  EXPECT_EQ(run.status, 0) << run.err;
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
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("kelo: render cancelled at frame 0\n"), std::string::npos) << run.err;
  EXPECT_NE(clientLog(client).find("the job of render server 127.0.0.1 ends"), std::string::npos) << clientLog(client);
  EXPECT_EQ(clientLog(client).find("failed ("), std::string::npos) << clientLog(client);
  EXPECT_EQ(kelotest::entries(client), (std::vector<std::string>{".drives", ".host"}));

  TempFolder nextClient{"kelo-dr-next"};
  const ProgramRun next = render(nextClient, true);
  const ProgramRun served = stopServer(server);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_NE(clientLog(nextClient).find("took the job"), std::string::npos) << clientLog(nextClient);
  EXPECT_NE(served.out.find("job closed\njob opened"), std::string::npos) << served.out;
}

TEST_F(DistributedRender, AServerRefusesAClientItIsNotConfiguredFor) {
  kelotest::writeFile(hostFile(serverFolder, "kelo_dr_clients.cfg"), "10.1.2.3 1\n");
  const StartedProgram server = startServer(serverFolder);
  const ProgramRun run = render(client, true);
  const ProgramRun served = stopServer(server);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(clientLog(client).find("refused the job"), std::string::npos) << clientLog(client);
  EXPECT_EQ(served.out.find("job opened"), std::string::npos) << served.out;
  // Nothing of the refused client reached the server's disk.
  EXPECT_FALSE(std::filesystem::exists(serverFolder / ".host/dir29/kelo_server_scene.max"));
  EXPECT_EQ(kelotest::readFile(client / "image.png"), localImage());
}

} // namespace
