// A render client's side of a job on arbitrary bytes, as a render server reads it: a server on the
// loopback takes the fuzzer's bytes as everything one client sends (the job's head and scene, frame
// requests, the answers to its region requests, the job's end), and its host runs the job as the
// kelo program does, each frame's render asking for regions within a 64 x 48 image and sending
// each back as the core's render threads do. Every stream must end with the server closing the
// connection and taking the next client; a crash, a sanitizer report or a hang is a finding.
#include "foundation/stream.h"
#include "sobrane/drjobmessages.h"
#include "sobrane/drserver.h"
#include "sobrane/kelodistributedrenderer.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/regionsequence.h"
#include "sobrane/remoteregion.h"
#include "sobrane/shadefragment.h"
#include "testing/fuzzinput.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace KUtils;

namespace {

constexpr int imageWidth = 64, imageHeight = 48;
constexpr int64_t maxRegionArea = 16 * 16;

// The received scene goes nowhere.
class DroppedScene : public Stream {
public:
  int open() override { return 0; }
  int close() override { return 0; }
  int flush() override { return 0; }
  int write(const void *, int length, int *done) override {
    *done = length;
    return 0;
  }
  int read(void *, int, int *done) override {
    *done = 0;
    return -1;
  }
  int seek(int64_t) override { return -1; }
  int seekRelative(int64_t) override { return -1; }
  int seekEnd(int64_t) override { return -1; }
  int64_t getSize() override { return 0; }
  int64_t tell() override { return 0; }
  int isEnd() override { return 1; }
  int isOpen() override { return 1; }
};

class FuzzJob : public KeloDistributedRenderer {
public:
  Stream *getSceneStream(int) override { return new DroppedScene; }
  void releaseSceneStream(Stream *stream) override { delete stream; }
  int loadScene() override { return 1; }
  void unloadScene() override {}
  KeloSequenceData *getSequenceData() override { return nullptr; }
  KeloFrameData *getFrameData(const int *) override { return nullptr; }
  void *getReservedBlock() override { return &block; }
  int getFrameRequest(int *out) override { return out ? 1 : frameRequestWords * 4; }

  DRReservedBlock block;
};

// The core renderer whose thread count the server reports; it renders nothing itself.
class IdleRenderer : public KeloRenderer {
public:
  KeloThreadData *getThreadData(int) override { return nullptr; }
  void shadeAtmosphere(KeloContext &) override {}
  void shadeBackground(KeloContext &) override {}
  double getTimeInFrames(double ticks) override { return ticks; }
};

ChannelLayout layout;

// A frame as the core renders it on a server: regions until the client has none left, each sent
// back whole.
LRESULT renderFrame() {
  ServerJob *job = activeServerJob();
  if (job == nullptr)
    std::abort();
  SequenceRegion region;
  std::vector<AColor> pixels;
  while (job->nextRegion(region, imageWidth, imageHeight, maxRegionArea)) {
    pixels.assign(static_cast<size_t>(region.width) * region.height, AColor(0.5f, 0.25f, 0.125f, 1.0f));
    RegionImage image;
    image.x0 = image.imageX0 = region.x0;
    image.y0 = image.imageY0 = region.y0;
    image.x1 = region.x1;
    image.y1 = region.y1;
    image.rowStride = region.width;
    image.rgba = pixels.data();
    if (!job->sendRegion(image, layout))
      break;
  }
  return 1;
}

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == drOpenJobMessage || message == drCloseJobMessage)
    return 1;
  if (message == drRenderFrameMessage)
    return renderFrame();
  return DefWindowProcA(window, message, wParam, lParam);
}

// The host's main window, on a thread of its own that answers the server's messages for good.
HWND startHost() {
  std::promise<HWND> made;
  std::thread([&made] {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = hostProcedure;
    windowClass.lpszClassName = "KeloFuzzHost";
    RegisterClassExA(&windowClass);
    made.set_value(CreateWindowExA(0, "KeloFuzzHost", "host", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0))
      DispatchMessageA(&message);
  }).detach();
  return made.get_future().get();
}

FuzzJob job;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("KELO_DR_ADDRESS", "127.0.0.1", 1);
  // Any free port: the inputs connect to the one the server took.
  setenv("KELO_DR_PORT", "0", 1);
  layout.init(RenderChannelList());
  job.block.hostWindow = startHost();
  static IdleRenderer renderer;
  if (!job.block.hostWindow || !initServer(&renderer, &job))
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Each connection comes from another loopback address: the closed ones wait out their time on
  // their own addresses' ports, which thousands of inputs a second would use up on one.
  static uint32_t next = 0;
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f000000u | (1 + next++ % 0xfffffeu));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(getServerPort()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (client < 0 || bind(client, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
    std::perror("drserver_fuzz: no client socket");
    std::abort();
  }
  // The fuzzer's timer interrupts a connect that goes on meanwhile.
  while (connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EISCONN) {
    if (errno != EINTR && errno != EALREADY) {
      std::perror("drserver_fuzz: no connection to the server");
      std::abort();
    }
  }
  playFuzzStream(client, data, size);
  close(client);
  return 0;
}
