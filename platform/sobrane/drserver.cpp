#include "sobrane/drserver.h"

#include "foundation/stream.h"
#include "sobrane/drjobmessages.h"
#include "sobrane/kelodistributedrenderer.h"
#include "sobrane/kelorenderer.h"
#include "sobrane/kelosequencedata.h"
#include "sobrane/regionsequence.h"
#include "sobrane/remoteregion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace KUtils {

namespace {

// A client sends its scene at once after it connected.
constexpr int sceneTimeoutMs = 60000;
// Between frames the client writes its images; it may take long before the next request.
constexpr int jobTimeoutMs = 3600000;
// A region request is answered at once.
constexpr int regionTimeoutMs = 60000;
constexpr uint32_t maxScene = 1u << 30;
constexpr int sceneChunk = 1 << 16;

std::atomic<ServerJob*> currentJob{nullptr};

bool isLoopback(uint32_t address) { return (ntohl(address) >> 24) == 127; }

}  // namespace

ServerJob* activeServerJob() { return currentJob.load(); }

bool ServerJob::nextRegion(SequenceRegion& region, int width, int height, int64_t maxArea) {
  std::lock_guard<std::mutex> guard(lock);
  if (failed) return false;
  if (!requestOut && !connection.send(DRMessage::next, nullptr, 0)) {
    failed = true;
    return false;
  }
  requestOut = true;
  if (!receiveRegion(region, width, height, maxArea)) return false;
  if (!connection.send(DRMessage::next, nullptr, 0)) {
    failed = true;
    return false;
  }
  requestOut = true;
  return true;
}

void ServerJob::endFrame() {
  std::lock_guard<std::mutex> guard(lock);
  SequenceRegion ignored;
  if (requestOut && !failed) receiveRegion(ignored, INT32_MAX, INT32_MAX, INT64_MAX);
  requestOut = false;
}

bool ServerJob::receiveRegion(SequenceRegion& region, int width, int height, int64_t maxArea) {
  requestOut = false;
  DRMessage type;
  std::vector<uint8_t> payload;
  if (!connection.receive(type, payload, regionTimeoutMs, 64)) {
    failed = true;
    return false;
  }
  if (type == DRMessage::none) return false;
  if (type != DRMessage::region || payload.size() != 16) {
    failed = true;
    return false;
  }
  const int32_t x0 = getInt(&payload[0]), y0 = getInt(&payload[4]), x1 = getInt(&payload[8]),
                y1 = getInt(&payload[12]);
  // A region outside the image or larger than the buffers would be written out of bounds. The
  // corners are checked before their differences, which any words outside the image overflow.
  if (x0 < 0 || y0 < 0 || x1 > width || y1 > height || x1 <= x0 || y1 <= y0 ||
      static_cast<int64_t>(x1 - x0) * (y1 - y0) > maxArea) {
    failed = true;
    return false;
  }
  region = SequenceRegion{};
  region.x0 = x0;
  region.y0 = y0;
  region.x1 = x1;
  region.y1 = y1;
  region.width = x1 - x0;
  region.height = y1 - y0;
  return true;
}

bool ServerJob::sendRegion(const RegionImage& region, const ChannelLayout& layout) {
  std::vector<uint8_t> payload;
  encodeRegion(region, layout, payload);
  std::lock_guard<std::mutex> guard(lock);
  if (failed) return false;
  if (!connection.send(DRMessage::result, payload)) failed = true;
  return !failed;
}

void ServerJob::watchClient(int timeoutMs) {
  if (connection.peerClosed(timeoutMs)) failed = true;
}

void ServerJob::sendText(const char* text) {
  std::lock_guard<std::mutex> guard(lock);
  if (!failed) connection.sendText(DRMessage::text, text);
}

DistributedServer::DistributedServer(KeloRenderer* renderer, KeloDistributedRenderer* distributed)
    : renderer(renderer), distributed(distributed) {}

DistributedServer::~DistributedServer() {
  stopping = true;
  {
    std::lock_guard<std::mutex> guard(jobLock);
    if (running) running->shutdownBoth();
  }
  if (acceptThread.joinable()) {
    // A job that ends sends its last messages to the host's window, whose thread may be this one:
    // they are answered until the job has ended.
    while (MsgWaitForMultipleObjects(1, &acceptEnded, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
    acceptThread.join();
  }
  if (searchThread.joinable()) searchThread.join();
  if (listener != INVALID_SOCKET) closesocket(listener);
  if (searchSocket != INVALID_SOCKET) closesocket(searchSocket);
  if (acceptEnded) CloseHandle(acceptEnded);
}

bool DistributedServer::start(int port) {
  const std::optional<uint32_t> listenAddress = drListenAddress();
  if (!listenAddress) return false;
  acceptEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!acceptEnded) return false;
  listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener == INVALID_SOCKET) return false;
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = *listenAddress;
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  boundPort = ntohs(address.sin_port);
  // Searches arrive on the same port number; a server that cannot answer them still renders.
  searchSocket = socket(AF_INET, SOCK_DGRAM, 0);
  if (searchSocket != INVALID_SOCKET) {
    setsockopt(searchSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(searchSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      searchThread = std::thread([this] { answerSearches(); });
  }
  acceptThread = std::thread([this] {
    acceptLoop();
    SetEvent(acceptEnded);
  });
  return true;
}

void DistributedServer::setClients(std::vector<uint32_t> addresses) {
  std::lock_guard<std::mutex> guard(clientsLock);
  clients = std::move(addresses);
}

bool DistributedServer::allowed(uint32_t address) {
  std::lock_guard<std::mutex> guard(clientsLock);
  if (clients.empty()) return isLoopback(address);
  return std::find(clients.begin(), clients.end(), address) != clients.end();
}

void DistributedServer::answerSearches() {
  while (!stopping) {
    if (!waitForSocket(searchSocket, false, 200)) continue;
    char text[64];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(searchSocket, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got == static_cast<ssize_t>(sizeof drSearchText - 1) && std::memcmp(text, drSearchText, got) == 0)
      sendto(searchSocket, drAnswerText, sizeof drAnswerText - 1, 0, reinterpret_cast<sockaddr*>(&from), length);
  }
}

void DistributedServer::acceptLoop() {
  while (!stopping) {
    if (!waitForSocket(listener, false, 200)) continue;
    SOCKET accepted = accept(listener, nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
      // A connection that cannot be taken (the process is out of descriptors) stays pending and
      // keeps the listener readable: wait a moment before the next try instead of spinning.
      OutputDebugStringA((std::string("[DistributedServer] Cannot accept a client: ") + std::strerror(errno) + "\n").c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    DRConnection connection(accepted);
    // Nothing of a client that may not use this server is read, let alone written to disk.
    if (!allowed(connection.peerAddress())) {
      char address[INET_ADDRSTRLEN] = "?";
      const uint32_t peer = connection.peerAddress();
      inet_ntop(AF_INET, &peer, address, sizeof address);
      OutputDebugStringA((std::string("[DistributedServer] Refused a job from ") + address + "\n").c_str());
      connection.sendText(DRMessage::refuse, "this render server does not take jobs from this client");
      continue;
    }
    // The client sends its job only once it is welcome: a refusal never races its scene.
    if (!connection.send(DRMessage::ready, nullptr, 0)) continue;
    {
      std::lock_guard<std::mutex> guard(jobLock);
      if (stopping) break;
      running = &connection;
    }
    runJob(connection);
    std::lock_guard<std::mutex> guard(jobLock);
    running = nullptr;
  }
}

bool DistributedServer::storeScene(DRConnection& connection, uint32_t size) {
  Stream* stream = distributed->getSceneStream(0);
  bool written = stream && stream->isOpen();
  std::vector<uint8_t> chunk(sceneChunk);
  for (uint32_t done = 0; done < size;) {
    const int part = static_cast<int>(std::min<uint32_t>(sceneChunk, size - done));
    if (!connection.receiveBytes(chunk.data(), part, sceneTimeoutMs)) {
      distributed->releaseSceneStream(stream);
      return false;
    }
    int wrote = 0;
    if (written && (stream->write(chunk.data(), part, &wrote) != 0 || wrote != part)) written = false;
    done += part;
  }
  if (written && stream->flush() != 0) written = false;
  distributed->releaseSceneStream(stream);
  if (!written) connection.sendText(DRMessage::refuse, "the scene could not be written on the render server");
  return written;
}

void DistributedServer::runJob(DRConnection& connection) {
  DRMessage type;
  uint32_t size = 0;
  if (!connection.receiveHead(type, size, sceneTimeoutMs, maxScene) || type != DRMessage::job) return;
  if (!storeScene(connection, size)) {
    distributed->unloadScene();
    return;
  }
  ServerJob job(connection);
  currentJob = &job;
  auto* reserved = static_cast<DRReservedBlock*>(distributed->getReservedBlock());
  HWND host = reserved ? reserved->hostWindow : nullptr;
  if (!distributed->loadScene()) {
    connection.sendText(DRMessage::refuse, "the scene could not be loaded on the render server");
  } else if (!host || !SendMessageA(host, drOpenJobMessage, 0, 0)) {
    connection.sendText(DRMessage::refuse, "the render could not be opened on the render server");
    if (host) SendMessageA(host, drCloseJobMessage, 0, 0);
  } else {
    KeloSequenceData* data = renderer->getSequenceData();
    connection.sendInt(DRMessage::accept, data ? data->numThreads : 0);
    std::vector<uint8_t> payload;
    while (!stopping && !job.broken() && connection.receive(type, payload, jobTimeoutMs, 4096) &&
           type == DRMessage::frame && payload.size() == frameRequestWords * sizeof(int)) {
      int request[frameRequestWords];
      for (int i = 0; i < frameRequestWords; i++) request[i] = getInt(&payload[4 * i]);
      // The render threads hear from the client only between regions: a client that goes while
      // they render must end the frame at once, not after regions that nobody takes.
      std::atomic<bool> frameEnded{false};
      std::thread watch([&] {
        while (!frameEnded && !job.broken()) job.watchClient(200);
      });
      const LRESULT rendered = SendMessageA(host, drRenderFrameMessage, 0, reinterpret_cast<LPARAM>(request));
      frameEnded = true;
      watch.join();
      job.endFrame();
      if (!connection.sendInt(DRMessage::frameDone, static_cast<int32_t>(rendered))) break;
    }
    SendMessageA(host, drCloseJobMessage, 0, 0);
  }
  currentJob = nullptr;
  distributed->unloadScene();
}

}  // namespace KUtils
