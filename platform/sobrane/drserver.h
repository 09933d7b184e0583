// The server side of the transport: it listens for clients and answers searches on the port,
// takes one job at a time from the clients it may serve, and while a frame of the job renders
// hands its render threads the regions that the client gives them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sobrane/drconnection.h"
#include "windows.h"

namespace KUtils {

class ChannelLayout;
class KeloDistributedRenderer;
class KeloRenderer;
class RegionImage;
class SequenceRegion;

// The job of one client while it runs: the connection that the render threads share.
class ServerJob {
public:
  explicit ServerJob(DRConnection& connection) : connection(connection) {}
  // Asks the client for a region within a width x height image whose area is at most maxArea
  // pixels; false when the client has none left, sent one outside those bounds, or has gone.
  // The request for the region after it goes out at once, so that its answer arrives while this
  // one renders.
  bool nextRegion(SequenceRegion& region, int width, int height, int64_t maxArea);
  // Ends the frame's requests: the answer to a request still out is read (a region in it stays
  // unrendered, and the client renders it itself).
  void endFrame();
  // Sends a finished region; false when the client has gone.
  bool sendRegion(const RegionImage& region, const ChannelLayout& layout);
  // Sends a line of text for the client's log.
  void sendText(const char* text);
  // Set once the client sent something it should not have, or has gone.
  bool broken() const { return failed.load(); }
  // Waits at most timeoutMs for the client to go; once it has, the job is broken.
  void watchClient(int timeoutMs);

private:
  DRConnection& connection;
  // Reads the answer to the request that is out; false once the client has none left or fails.
  bool receiveRegion(SequenceRegion& region, int width, int height, int64_t maxArea);

  std::mutex lock;
  std::atomic<bool> failed{false};
  // A request whose answer has not been read.
  bool requestOut = false;
};

// The job that runs on this server, null when none does. Render threads read it.
ServerJob* activeServerJob();

class DistributedServer {
public:
  DistributedServer(KeloRenderer* renderer, KeloDistributedRenderer* distributed);
  // Ends a running job's connection and the threads.
  ~DistributedServer();
  DistributedServer(const DistributedServer&) = delete;
  DistributedServer& operator=(const DistributedServer&) = delete;

  // Binds the port on drListenAddress() and starts listening; false when the port cannot be
  // taken or the address is none.
  bool start(int port);
  int port() const { return boundPort; }
  // The clients, by IPv4 address in network order, whose jobs are taken; empty: the loopback.
  void setClients(std::vector<uint32_t> addresses);

private:
  void acceptLoop();
  void answerSearches();
  bool allowed(uint32_t address);
  void runJob(DRConnection& connection);
  // Receives the scene into the server scene file; false (the client told) when it fails.
  bool storeScene(DRConnection& connection, uint32_t size);

  KeloRenderer* renderer;
  KeloDistributedRenderer* distributed;
  SOCKET listener = INVALID_SOCKET;
  SOCKET searchSocket = INVALID_SOCKET;
  int boundPort = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptThread, searchThread;
  // Set once the accept thread has left its loop.
  HANDLE acceptEnded = nullptr;
  std::mutex clientsLock;
  std::vector<uint32_t> clients;
  std::mutex jobLock;
  DRConnection* running = nullptr;
};

// The messages of a search and its answer.
constexpr char drSearchText[] = "KELO_DR_SEARCH";
constexpr char drAnswerText[] = "KELO_DR_SERVER";

}  // namespace KUtils
