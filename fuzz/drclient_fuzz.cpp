// A render server's side of a job on arbitrary bytes, as its client reads it: a server on the
// loopback answers the client's connection with the fuzzer's bytes as everything it sends (its
// greeting, its answer to the job, region requests, finished regions, log lines, frame ends), and
// the client renders two frames with it, handing out the 16 x 16 regions of a 64 x 48 image. After
// each frame every region must be finished by the server or back with the client, none left held
// and none counted twice; anything else, a crash, a sanitizer report or a hang, is a finding.
#include "foundation/stream.h"
#include "sobrane/drclient.h"
#include "sobrane/kelodistributedrenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/regionpool.h"
#include "sobrane/regionsequence.h"
#include "sobrane/renderhostlist.h"
#include "sobrane/shadefragment.h"
#include "sobrane/testing/stubchannel.h"
#include "testing/fuzzinput.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace KUtils;

namespace {

constexpr int imageWidth = 64, imageHeight = 48, regionSize = 16;
constexpr int regionCount = (imageWidth / regionSize) * (imageHeight / regionSize);

// The image's regions in rows.
class GridSequence : public RegionSequence {
public:
  int init(int, int, int, int, int, int, int) override { return 0; }
  int freeRegions() override { return 0; }
  int getCurrent() override { return handed; }
  int getName(char *, int) override { return 0; }
  int build() override { return 0; }
  int reset(int) override {
    handed = 0;
    return 0;
  }
  SequenceRegion *nextNearest(int *index) override { return next(0, index); }
  SequenceRegion *next(int, int *index) override {
    if (handed == regionCount) {
      *index = -1;
      return nullptr;
    }
    *index = handed;
    return getRegion(handed++);
  }
  SequenceRegion *findKey(int, int *index, int) override {
    *index = -1;
    return nullptr;
  }
  SequenceRegion *getRegion(int index) override {
    if (index < 0 || index >= regionCount)
      return nullptr;
    const int columns = imageWidth / regionSize;
    region = SequenceRegion{};
    region.x0 = index % columns * regionSize;
    region.y0 = index / columns * regionSize;
    region.x1 = region.x0 + regionSize;
    region.y1 = region.y0 + regionSize;
    region.width = region.height = regionSize;
    return &region;
  }
  int getId() override { return 0; }

private:
  int handed = 0;
  SequenceRegion region;
};

// The client scene: a few bytes.
class ClientScene : public Stream {
public:
  int open() override { return 0; }
  int close() override { return 0; }
  int flush() override { return 0; }
  int write(const void *, int, int *done) override {
    *done = 0;
    return -1;
  }
  int read(void *data, int length, int *done) override {
    *done = length < static_cast<int>(sizeof bytes) ? length : static_cast<int>(sizeof bytes);
    std::memcpy(data, bytes, static_cast<size_t>(*done));
    return 0;
  }
  int seek(int64_t) override { return 0; }
  int seekRelative(int64_t) override { return 0; }
  int seekEnd(int64_t) override { return 0; }
  int64_t getSize() override { return sizeof bytes; }
  int64_t tell() override { return 0; }
  int isEnd() override { return 0; }
  int isOpen() override { return 1; }

private:
  const char bytes[12] = "scene bytes";
};

class FuzzJob : public KeloDistributedRenderer {
public:
  Stream *getSceneStream(int) override { return new ClientScene; }
  void releaseSceneStream(Stream *stream) override { delete stream; }
  int loadScene() override { return 0; }
  void unloadScene() override {}
  KeloSequenceData *getSequenceData() override { return nullptr; }
  KeloFrameData *getFrameData(const int *) override { return nullptr; }
  void *getReservedBlock() override { return nullptr; }
  int getFrameRequest(int *out) override {
    if (out == nullptr)
      return frameRequestWords * 4;
    for (int i = 0; i < frameRequestWords; i++)
      out[i] = i;
    return 1;
  }
};

// Two channels that a real server sends, and one that it does not.
StubChannel colour(126, channelTypeColor), other(125, channelTypeColor), id(9193, channelTypeId);
ChannelLayout layout;
FuzzJob job;
RenderHostList hosts;
int listener = -1;

// The server's side: the fuzzer's bytes to the client that connects.
void serve(const uint8_t *data, size_t size) {
  int server;
  // The fuzzer's timer interrupts the wait for the client.
  while ((server = accept(listener, nullptr, nullptr)) < 0)
    if (errno != EINTR)
      std::abort();
  playFuzzStream(server, data, size);
  close(server);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The transport started as a client, as the renderer starts it before any job.
  initClient(nullptr, &job);
  RenderChannelList channels;
  for (RenderChannel *channel : {static_cast<RenderChannel *>(&colour), static_cast<RenderChannel *>(&other),
                                 static_cast<RenderChannel *>(&id)})
    channels.append(channel);
  layout.init(channels);
  listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    std::abort();
  setenv("KELO_DR_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);
  hosts.append(RenderHost{{127, 0, 0, 1}, {}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::thread server(serve, data, size);
  {
    KeloSequenceData sequence;
    sequence.renderHosts = &hosts;
    DistributedClient client(sequence, job);
    for (int frame = 0; frame < 2; frame++) {
      GridSequence order;
      RegionPool pool;
      pool.start(&order);
      std::atomic<int> finished{0};
      client.requestFrame();
      client.beginFrame(pool, layout, nullptr, [&] { finished++; }, [] { return false; });
      client.endFrame();
      // The regions left to render here, taken without a wait: none may still count as held by the
      // server.
      int local = 0, asked = 0;
      SequenceRegion region;
      while (pool.takeLocal(region, [&] {
        if (++asked > local + 1)
          std::abort();
        return false;
      }))
        local++;
      if (finished + local != regionCount)
        std::abort();
    }
  }
  server.join();
  return 0;
}
