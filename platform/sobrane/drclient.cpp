/*
 * Lends regions of a render to servers over the network and takes their pixels back. The
 * constructor reads the scene once and gives each server it reaches a thread that hands over the
 * job. For a frame, requestFrame starts another thread per server, beginFrame supplies the pool
 * and callbacks these threads need, and endFrame joins them; the calls must come in that order,
 * with endFrame before the next requestFrame. Threads wait on frameBegun, under frameLock, for a
 * server's acceptance or the frame's start. Regions held by a server that fails go back to the
 * pool.
 */
#include "sobrane/drclient.h"

#include "foundation/stream.h"
#include "sobrane/kelodistributedrenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/progresscallback.h"
#include "sobrane/regionpool.h"
#include "sobrane/remoteregion.h"
#include "sobrane/renderhostlist.h"
#include "sobrane/rendercallback.h"

#include <algorithm>
#include <cstdio>

namespace KUtils {

namespace {

constexpr int connectTimeoutMs = 5000;
// A server loads the scene and opens the render before it answers.
constexpr int acceptTimeoutMs = 120000;
// The longest a server may be silent while it renders the regions it holds.
constexpr int regionTimeoutMs = 600000;
// Scenes and regions larger than this are not sent or taken.
constexpr uint32_t maxScene = 1u << 30;
// 268435456 bytes, the limit for messages during a frame; answers before the first frame are held
// to 65536.
constexpr uint32_t maxMessage = 256u << 20;

std::string dotted(const int address[4]) {
  char text[24];
  std::snprintf(text, sizeof text, "%i.%i.%i.%i", address[0] & 255, address[1] & 255, address[2] & 255,
                address[3] & 255);
  return text;
}

// The whole client scene; empty when it cannot be read.
std::vector<uint8_t> readScene(KeloDistributedRenderer& distributed) {
  std::vector<uint8_t> bytes;
  Stream* stream = distributed.getSceneStream(1);
  if (!stream) return bytes;
  // A stream that is not open counts as size -1 and so fails the test below, as an empty one does.
  const int64_t size = stream->isOpen() ? stream->getSize() : -1;
  if (size > 0 && size <= maxScene) {
    bytes.resize(static_cast<size_t>(size));
    int done = 0;
    // A partial scene is worth nothing to a server, so a short read counts as a failure too.
    if (stream->read(bytes.data(), static_cast<int>(size), &done) != 0 || done != size) bytes.clear();
  }
  distributed.releaseSceneStream(stream);
  return bytes;
}

}  // namespace

DistributedClient::DistributedClient(KeloSequenceData& data, KeloDistributedRenderer& distributed)
    : distributed(distributed), progress(data.progress) {
  // Shared by all the asking threads, so the scene is held in memory once however many servers
  // there are.
  auto scene = std::make_shared<const std::vector<uint8_t>>(readScene(distributed));
  if (scene->empty()) {
    log(0, "[DistributedClient] The client scene could not be read; rendering without servers.\n");
    return;
  }
  RenderHostList& hosts = *data.renderHosts;
  std::vector<std::string> listed;
  for (int i = 0; i < hosts.count; i++) {
    // Compared in dotted form, after masking, so entries that lead to the same address count as
    // one.
    const std::string name = dotted(hosts[i].address);
    // A server takes one job at a time: a second connection would only wait for the first job.
    if (std::find(listed.begin(), listed.end(), name) != listed.end()) {
      log(10000, "[DistributedClient] Render server " + name + " is listed more than once; it is asked once.\n");
      continue;
    }
    listed.push_back(name);
    connectServer(hosts[i].address, scene);
  }
}

DistributedClient::~DistributedClient() {
  // A frame left by an exception still has its server threads.
  endFrame();
  // Set before any connection is shut down, so that threads woken by it end without logging a
  // failure.
  closing = true;
  for (auto& server : servers) {
    bool asking;
    {
      std::lock_guard<std::mutex> guard(frameLock);
      // Only servers still being asked are cut off, as their threads could otherwise wait out the
      // whole accept timeout. Clearing alive under the lock keeps askServer from marking the
      // server accepted afterwards.
      asking = server->alive && !server->accepted;
      if (asking) {
        server->alive = false;
        server->connection->shutdownBoth();
      }
    }
    if (asking)
      log(10000, "[DistributedClient] Render server " + server->name + " did not take the job before the render ended.\n");
  }
  // After these joins no thread changes alive or accepted any more, so the loop below reads them
  // without the lock.
  for (auto& server : servers)
    if (server->asking.joinable()) server->asking.join();
  for (auto& server : servers)
    if (server->alive && server->accepted) server->connection->send(DRMessage::end, nullptr, 0);
}

int DistributedClient::serverCount() const { return static_cast<int>(servers.size()); }

void DistributedClient::log(int level, const std::string& text) {
  // The text goes through "%s" because it may hold a server's own words, whose percent signs must
  // not be taken as a format.
  if (progress) progress->logMessage(0, level, "%s", text.c_str());
}

void DistributedClient::connectServer(const int address[4], std::shared_ptr<const std::vector<uint8_t>> scene) {
  auto server = std::make_unique<Server>();
  server->name = dotted(address);
  const int port = drPort();
  if (port < 0) {
    log(10000, "[DistributedClient] Render server " + server->name +
                   " is not asked: KELO_DR_PORT holds no port from 0 to 65535.\n");
    return;
  }
  server->connection = DRConnection::connectTo(address, port, connectTimeoutMs);
  if (!server->connection) {
    log(10000, "[DistributedClient] Render server " + server->name + " cannot be reached.\n");
    return;
  }
  // The list holds pointers to the servers, so this address stays valid while the list grows. A
  // server joins the list only once connected, so every entry has a connection.
  Server* asked = server.get();
  servers.push_back(std::move(server));
  // The server loads the scene and opens the render while this side renders.
  asked->asking = std::thread([this, asked, scene] { askServer(*asked, *scene); });
}

// Runs on the server's asking thread: waits for ready, sends the scene, then waits for the answer.
// Whatever the outcome, it ends by setting accepted and waking the threads in awaitAcceptance.
void DistributedClient::askServer(Server& server, const std::vector<uint8_t>& scene) {
  bool took = false;
  DRMessage greeting = DRMessage::none;
  std::vector<uint8_t> text;
  // A server answers once its job before this one has ended.
  if (!server.connection->receive(greeting, text, acceptTimeoutMs, 65536) || greeting != DRMessage::ready) {
    const std::string why = greeting == DRMessage::refuse ? std::string(text.begin(), text.end()) : "no answer";
    if (!closing)
      log(10000, "[DistributedClient] Render server " + server.name + " refused the job: " + why + "\n");
  } else if (!server.connection->send(DRMessage::job, scene)) {
    if (!closing) log(10000, "[DistributedClient] Render server " + server.name + " did not take the scene.\n");
  } else {
    {
      std::lock_guard<std::mutex> guard(frameLock);
      // From here on awaitAcceptance no longer gives up when a frame ends normally, but waits for
      // the server's answer.
      server.handed = true;
    }
    took = receiveAnswer(server);
  }
  std::lock_guard<std::mutex> guard(frameLock);
  // The destructor may have cut the server off meanwhile.
  server.alive = server.alive && took;
  server.accepted = server.alive;
  frameBegun.notify_all();
}

// Text messages are logged and the wait goes on, with the full timeout given to each receive;
// accept, refuse or anything else settles the matter.
bool DistributedClient::receiveAnswer(Server& server) {
  for (;;) {
    DRMessage type;
    std::vector<uint8_t> payload;
    if (!server.connection->receive(type, payload, acceptTimeoutMs, 65536)) {
      if (!closing && !frameCut)
        log(10000, "[DistributedClient] Render server " + server.name + " did not answer the job.\n");
      return false;
    }
    const std::string text(payload.begin(), payload.end());
    if (type == DRMessage::text) {
      log(10000, "[" + server.name + "] " + text + "\n");
    } else if (type == DRMessage::accept) {
      log(20000, "[DistributedClient] Render server " + server.name + " took the job.\n");
      return true;
    } else {
      const std::string why = type == DRMessage::refuse ? text : "an unknown answer";
      log(10000, "[DistributedClient] Render server " + server.name + " refused the job: " + why + "\n");
      return false;
    }
  }
}

bool DistributedClient::awaitAcceptance(Server& server) {
  std::unique_lock<std::mutex> guard(frameLock);
  // A server whose scene was not yet handed over may still be busy with another job, so an ending
  // frame does not wait for it. It stays in the list and can join a later frame.
  frameBegun.wait(guard, [&] { return server.accepted || !server.alive || (frameEnding && !server.handed); });
  return server.accepted;
}

// The last frame's threads must have been joined, since assigning to a running std::thread ends
// the program. The frame state is reset before the new threads start, so they cannot see the old
// frame as open.
void DistributedClient::requestFrame() {
  {
    std::lock_guard<std::mutex> guard(frameLock);
    frameOpen = false;
    frameEnding = false;
    pool = nullptr;
  }
  frameCut = false;
  std::vector<int> request(frameRequestWords, 0);
  distributed.getFrameRequest(request.data());
  for (auto& server : servers) {
    Server* running = server.get();
    // Each thread takes its own copy of the request, as the local one is gone when this method
    // returns.
    server->thread = std::thread([this, running, request] {
      if (!awaitAcceptance(*running)) return;
      if (!running->connection->send(DRMessage::frame, request.data(), request.size() * sizeof(int)))
        return fail(*running, "it did not take the frame");
      serveFrame(*running);
    });
  }
}

// Keeps pointers to the pool and the layout, which must live until endFrame has joined the
// threads. Everything is set before frameOpen, under the same lock, so a woken thread finds it
// complete.
void DistributedClient::beginFrame(RegionPool& regionPool, const ChannelLayout& channelLayout,
                                   RenderCallback* renderCallback, std::function<void()> finished,
                                   std::function<bool()> stop) {
  std::lock_guard<std::mutex> guard(frameLock);
  pool = &regionPool;
  layout = &channelLayout;
  callback = renderCallback;
  regionFinished = std::move(finished);
  // endFrame calls this, also when the destructor runs it, so what it captures must live until the
  // next requestFrame or the client's end.
  aborted = std::move(stop);
  frameOpen = true;
  frameBegun.notify_all();
}

// False when endFrame opened the gate for a frame that never began; there is no pool to take from
// then.
bool DistributedClient::awaitFrameBegin() {
  std::unique_lock<std::mutex> guard(frameLock);
  frameBegun.wait(guard, [this] { return frameOpen; });
  return pool != nullptr;
}

void DistributedClient::endFrame() {
  bool cut;
  std::vector<Server*> ended;
  {
    std::lock_guard<std::mutex> guard(frameLock);
    // A frame that did not begin or was aborted waits for nothing of the servers, which may be
    // loading the scene or rendering a region for a long time yet.
    cut = !pool || (aborted && aborted());
    // Also frees threads waiting for a frame that never began: they find no pool and answer their
    // server with none.
    frameOpen = true;
    frameEnding = true;
    frameBegun.notify_all();
    for (auto& server : servers)
      if (cut && server->alive && server->thread.joinable()) ended.push_back(server.get());
  }
  for (Server* server : ended) {
    // Set before the shutdown, so that the woken threads do not report it as a server's failure.
    // The connection is not made again, so a cut costs the server for later frames too.
    frameCut = true;
    log(20000, "[DistributedClient] The frame ended early: the job of render server " + server->name + " ends.\n");
    server->connection->shutdownBoth();
  }
  // In a frame that was not cut, this waits until the servers have returned the regions they hold
  // or failed.
  for (auto& server : servers)
    if (server->thread.joinable()) server->thread.join();
}

// Runs on the server's frame thread, the only one that uses held. Regions get into held only after
// the pool is known, so the loop never meets a null pool.
void DistributedClient::fail(Server& server, const char* why) {
  {
    std::lock_guard<std::mutex> guard(frameLock);
    server.alive = false;
  }
  for (const SequenceRegion& region : server.held) pool->giveBack(region);
  server.held.clear();
  server.connection->shutdownBoth();
  if (!frameCut)
    log(10000, "[DistributedClient] Render server " + server.name + " failed (" + why +
                   "); its regions are rendered here.\n");
}

// Answers the server's messages one at a time until frameDone or a failure. A server asks with
// next, gets a rectangle or none, and sends the pixels back as a result; it may hold several
// regions at once.
void DistributedClient::serveFrame(Server& server) {
  ReceivedRegion received;
  for (;;) {
    DRMessage type;
    std::vector<uint8_t> payload;
    if (!server.connection->receive(type, payload, regionTimeoutMs, maxMessage))
      return fail(server, "the connection ended");
    switch (type) {
      case DRMessage::next: {
        SequenceRegion region;
        // The order matters: only after awaitFrameBegin are aborted and pool set. A server told
        // none stays connected and is expected to finish with frameDone.
        if (!awaitFrameBegin() || aborted() || !pool->takeRemote(region)) {
          if (!server.connection->send(DRMessage::none, nullptr, 0)) return fail(server, "the connection ended");
          break;
        }
        // Recorded before it is sent, so that a failing send gives the region back through fail.
        server.held.push_back(region);
        std::vector<uint8_t> rect;
        putInt(rect, region.x0);
        putInt(rect, region.y0);
        putInt(rect, region.x1);
        putInt(rect, region.y1);
        if (!server.connection->send(DRMessage::region, rect)) return fail(server, "the connection ended");
        break;
      }
      case DRMessage::result: {
        auto held = server.held.end();
        // A result starts with the rectangle as it was sent: a region from (64, 0) to (96, 32)
        // must come back with 64, 0, 96, 32 in its first 16 bytes. A shorter payload is not read
        // and matches nothing.
        if (payload.size() >= 16)
          for (auto it = server.held.begin(); it != server.held.end(); ++it)
            if (it->x0 == getInt(&payload[0]) && it->y0 == getInt(&payload[4]) && it->x1 == getInt(&payload[8]) &&
                it->y1 == getInt(&payload[12]))
              held = it;
        // The region is still in held when decoding fails, so fail gives it back to be rendered
        // again.
        if (held == server.held.end() || !received.decode(payload, *held, *layout))
          return fail(server, "it returned a region it was not given");
        server.held.erase(held);
        // The pixels are delivered before the pool and regionFinished hear of the region, so code
        // that reacts to them finds the image up to date.
        if (callback) callback->regionDone(&received.image, 0);
        pool->remoteFinished();
        regionFinished();
        break;
      }
      case DRMessage::text:
        log(10000, "[" + server.name + "] " + std::string(payload.begin(), payload.end()) + "\n");
        break;
      case DRMessage::frameDone:
        // Returning here would lose the regions still held; fail puts them back into the pool.
        if (!server.held.empty()) return fail(server, "it ended the frame with regions unfinished");
        return;
      default:
        return fail(server, "it sent an unknown message");
    }
  }
}

}  // namespace KUtils
