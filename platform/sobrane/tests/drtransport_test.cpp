// The core's distributed-rendering transport on the loopback: what a render server takes and
// refuses, what travels between the two sides, and how a client's regions are shared out.
#include "foundation/stream.h"
#include "sobrane/drconnection.h"
#include "sobrane/drserver.h"
#include "sobrane/kelodistributedrenderer.h"
#include "sobrane/regionpool.h"
#include "sobrane/regionsequence.h"
#include "sobrane/remoteregion.h"
#include "sobrane/shadefragment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KUtils;

constexpr int timeoutMs = 5000;

// A scene file in memory; writes fail when asked to.
class SceneStream : public Stream {
public:
  SceneStream(std::string& bytes, bool writable) : bytes(bytes), writable(writable) {}
  int open() override { return 0; }
  int close() override { return 0; }
  int flush() override { return 0; }
  int write(const void* data, int length, int* done) override {
    *done = writable ? length : 0;
    if (writable) bytes.append(static_cast<const char*>(data), length);
    return writable ? 0 : -1;
  }
  int read(void*, int, int* done) override {
    *done = 0;
    return -1;
  }
  int seek(int64_t) override { return -1; }
  int seekRelative(int64_t) override { return -1; }
  int seekEnd(int64_t) override { return -1; }
  int64_t getSize() override { return static_cast<int64_t>(bytes.size()); }
  int64_t tell() override { return 0; }
  int isEnd() override { return 1; }
  int isOpen() override { return 1; }

private:
  std::string& bytes;
  bool writable;
};

// The renderer's side of a job as the transport sees it; the host has no main window, so a job
// that loads is not opened.
class RecordedJob : public KeloDistributedRenderer {
public:
  Stream* getSceneStream(int) override {
    streams++;
    return new SceneStream(scene, writable);
  }
  void releaseSceneStream(Stream* stream) override { delete stream; }
  int loadScene() override {
    if (!posted.empty()) postClientString(posted.c_str());
    return loadResult;
  }
  void unloadScene() override { unloads++; }
  KeloSequenceData* getSequenceData() override { return nullptr; }
  KeloFrameData* getFrameData(const int*) override { return nullptr; }
  void* getReservedBlock() override { return &block; }
  int getFrameRequest(int* out) override { return out ? 1 : 100; }

  std::atomic<int> streams{0}, unloads{0};
  std::string scene;
  bool writable = true;
  int loadResult = 1;
  std::string posted;
  DRReservedBlock block;
};

const int loopback[4] = {127, 0, 0, 1};

// Sends a job with a small scene to the server and answers the server's final word: the refusal
// text, or "" when it took the job.
std::string sendJob(int port, std::vector<std::string>* texts = nullptr) {
  auto connection = DRConnection::connectTo(loopback, port, timeoutMs);
  if (!connection) return "no connection";
  DRMessage greeting = DRMessage::none;
  std::vector<uint8_t> text;
  if (!connection->receive(greeting, text, timeoutMs, 4096)) return "no greeting";
  if (greeting == DRMessage::refuse) return std::string(text.begin(), text.end());
  const std::string scene = "scene bytes";
  connection->send(DRMessage::job, scene.data(), scene.size());
  for (;;) {
    DRMessage type;
    std::vector<uint8_t> payload;
    if (!connection->receive(type, payload, timeoutMs, 4096)) return "no answer";
    const std::string text(payload.begin(), payload.end());
    if (type == DRMessage::text && texts) texts->push_back(text);
    if (type == DRMessage::refuse) return text;
    if (type == DRMessage::accept) return "";
  }
}

TEST(DistributedServer, RefusesAClientItIsNotGivenBeforeTakingAnything) {
  RecordedJob job;
  DistributedServer server(nullptr, &job);
  server.setClients({htonl(0x0a010203)});
  ASSERT_TRUE(server.start(0));
  EXPECT_EQ(sendJob(server.port()), "this render server does not take jobs from this client");
  EXPECT_EQ(job.streams, 0);
  EXPECT_EQ(job.unloads, 0);
}

TEST(DistributedServer, RefusesAJobWhoseSceneCannotBeWrittenLoadedOrOpened) {
  struct Case {
    bool writable;
    int loadResult;
    const char* refusal;
  };
  for (const Case& c : {Case{false, 1, "the scene could not be written on the render server"},
                        Case{true, 0, "the scene could not be loaded on the render server"},
                        Case{true, 1, "the render could not be opened on the render server"}}) {
    RecordedJob job;
    job.writable = c.writable;
    job.loadResult = c.loadResult;
    {
      // The server's end waits for the job it runs.
      DistributedServer server(nullptr, &job);
      ASSERT_TRUE(server.start(0));
      EXPECT_EQ(sendJob(server.port()), c.refusal);
    }
    EXPECT_EQ(job.unloads, 1) << c.refusal;
    if (c.writable) {
      EXPECT_EQ(job.scene, "scene bytes");
    }
  }
}

TEST(DistributedServer, PassesWhatTheJobPostsToItsClient) {
  RecordedJob job;
  job.loadResult = 0;
  job.posted = "Missing maps found; aborting render.";
  DistributedServer server(nullptr, &job);
  ASSERT_TRUE(server.start(0));
  std::vector<std::string> texts;
  EXPECT_EQ(sendJob(server.port(), &texts), "the scene could not be loaded on the render server");
  EXPECT_EQ(texts, std::vector<std::string>{"Missing maps found; aborting render."});
}

// Both ends of a connected pair of sockets.
struct ConnectedPair {
  ConnectedPair() {
    int sockets[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sockets);
    server = std::make_unique<DRConnection>(sockets[0]);
    client = std::make_unique<DRConnection>(sockets[1]);
  }
  std::unique_ptr<DRConnection> server, client;
};

TEST(ServerJob, TakesOnlyRegionsInsideTheImageAndItsBuffers) {
  struct Case {
    int x0, y0, x1, y1;
    bool taken;
  };
  for (const Case& c : {Case{0, 0, 16, 16, true}, Case{48, 32, 64, 48, true}, Case{-1, 0, 15, 16, false},
                        Case{56, 0, 72, 16, false}, Case{0, 0, 32, 16, false}, Case{8, 8, 8, 16, false},
                        Case{-1, 0, INT32_MAX, 16, false}, Case{0, 8, 16, INT32_MIN, false},
                        Case{INT32_MAX, INT32_MAX, -INT32_MAX, INT32_MIN, false}}) {
    ConnectedPair pair;
    ServerJob job(*pair.server);
    std::thread client([&] {
      DRMessage type;
      std::vector<uint8_t> payload;
      pair.client->receive(type, payload, timeoutMs, 64);
      std::vector<uint8_t> rect;
      for (int value : {c.x0, c.y0, c.x1, c.y1}) putInt(rect, value);
      pair.client->send(DRMessage::region, rect);
    });
    SequenceRegion region;
    EXPECT_EQ(job.nextRegion(region, 64, 48, 16 * 16), c.taken) << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1;
    EXPECT_EQ(job.broken(), !c.taken);
    client.join();
  }
}

// A server asks for its next region while it renders the one it has, so that it never waits for
// the client between regions; the answer still out when its frame ends is read then, so the next
// frame's messages start clean.
TEST(ServerJob, AsksForTheNextRegionAheadAndReadsTheLastAnswerAtTheFrameEnd) {
  ConnectedPair pair;
  ServerJob job(*pair.server);
  bool askedAhead = false;
  std::thread client([&] {
    DRMessage type;
    std::vector<uint8_t> payload;
    for (int x0 : {0, 16}) {
      askedAhead = pair.client->receive(type, payload, timeoutMs, 64) && type == DRMessage::next;
      std::vector<uint8_t> rect;
      for (int value : {x0, 0, x0 + 16, 16}) putInt(rect, value);
      pair.client->send(DRMessage::region, rect);
    }
    pair.client->sendText(DRMessage::text, "next frame");
  });
  SequenceRegion region;
  ASSERT_TRUE(job.nextRegion(region, 64, 48, 16 * 16));
  EXPECT_EQ(region.x0, 0);
  job.endFrame();
  client.join();
  EXPECT_TRUE(askedAhead);
  DRMessage type;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(pair.server->receive(type, payload, timeoutMs, 64));
  EXPECT_EQ(type, DRMessage::text);
  EXPECT_EQ(std::string(payload.begin(), payload.end()), "next frame");
  EXPECT_FALSE(job.broken());
}

// A server hears from its client only between regions, so a frame's watch looks for the client
// going: an answer still unread does not hide it, and a client that stays breaks nothing.
TEST(ServerJob, TheWatchBreaksTheJobOnceTheClientHasGone) {
  ConnectedPair pair;
  ServerJob job(*pair.server);
  pair.client->send(DRMessage::none, nullptr, 0);
  job.watchClient(50);
  EXPECT_FALSE(job.broken());
  pair.client->shutdownBoth();
  job.watchClient(timeoutMs);
  EXPECT_TRUE(job.broken());
}

TEST(ReceivedRegion, DecodesOnlyTheRegionItGaveOutWithItsExactSize) {
  std::vector<AColor> pixels(4 * 2);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = AColor(float(i), 0.5f, 0.25f, 1.0f);
  RegionImage region;
  region.x0 = region.imageX0 = 8;
  region.y0 = region.imageY0 = 4;
  region.x1 = 12;
  region.y1 = 6;
  region.rowStride = 4;
  region.rgba = pixels.data();
  ChannelLayout layout;
  layout.init(RenderChannelList());
  std::vector<uint8_t> payload;
  encodeRegion(region, layout, payload);

  SequenceRegion given{};
  given.x0 = 8, given.y0 = 4, given.x1 = 12, given.y1 = 6;
  ReceivedRegion received;
  ASSERT_TRUE(received.decode(payload, given, layout));
  EXPECT_EQ(received.image.getColor(11, 5).r, 7.0f);
  EXPECT_EQ(received.image.getColor(8, 4).g, 0.5f);

  SequenceRegion other = given;
  other.x0 = 4;
  EXPECT_FALSE(received.decode(payload, other, layout));
  std::vector<uint8_t> cut(payload.begin(), payload.end() - 1);
  EXPECT_FALSE(received.decode(cut, given, layout));
  std::vector<uint8_t> longer = payload;
  longer.push_back(0);
  EXPECT_FALSE(received.decode(longer, given, layout));
}

// Regions 0, 1, 2 ... of a fixed count, in order.
class CountingSequence : public RegionSequence {
public:
  explicit CountingSequence(int count) : count(count) {}
  int init(int, int, int, int, int, int, int) override { return 1; }
  int freeRegions() override { return 0; }
  int getCurrent() override { return handed; }
  int getName(char*, int) override { return 0; }
  SequenceRegion* findKey(int, int* index, int) override {
    *index = -1;
    return nullptr;
  }
  SequenceRegion* getRegion(int) override { return nullptr; }
  int getId() override { return 0; }
  int build() override { return 1; }
  int reset(int) override { return 1; }
  SequenceRegion* nextNearest(int* index) override { return next(0, index); }
  SequenceRegion* next(int, int* index) override {
    if (handed == count) {
      *index = -1;
      return nullptr;
    }
    region = SequenceRegion{};
    region.x0 = *index = handed++;
    return &region;
  }

private:
  int count, handed = 0;
  SequenceRegion region;
};

TEST(RegionPool, ARegionGivenBackGoesToTheNextRenderThread) {
  CountingSequence order(2);
  RegionPool pool;
  pool.start(&order);
  auto never = [] { return false; };
  SequenceRegion remote, local;
  ASSERT_TRUE(pool.takeRemote(remote));
  ASSERT_TRUE(pool.takeLocal(local, never));
  EXPECT_EQ(local.x0, 1);
  // The order is used up, but the server still holds region 0: the thread waits for it.
  std::thread server([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pool.giveBack(remote);
  });
  ASSERT_TRUE(pool.takeLocal(local, never));
  EXPECT_EQ(local.x0, 0);
  server.join();
  EXPECT_FALSE(pool.takeLocal(local, never));
  EXPECT_FALSE(pool.takeRemote(remote));
}

}  // namespace
