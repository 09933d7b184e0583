/*
 * Carries the job's messages between client and server over a blocking TCP socket, and reads the
 * port and listen address from the environment. Sending writes a head and then its payload.
 * Receiving reads the head first, checks its length, and only then sizes the buffer and reads the
 * payload. A failed call can leave the stream in mid-message, so the connection is of no further
 * use for framed messages. Nothing here locks: threads that send on one connection must take turns
 * themselves.
 */
#include "sobrane/drconnection.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace KUtils {

namespace {

constexpr int defaultPort = 20204;

}  // namespace

// poll, not select: a host process may hold descriptors numbered past what an fd_set can take.
bool waitForSocket(SOCKET socket, bool forWriting, int timeoutMs) {
  pollfd entry{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  // A hang-up or socket error also counts as ready; the call that follows reports it.
  return poll(&entry, 1, timeoutMs) > 0 && (entry.revents & POLLNVAL) == 0;
}

int drPort() {
  const char* text = std::getenv("KELO_DR_PORT");
  if (!text || !*text) return defaultPort;
  char* end = nullptr;
  const long port = std::strtol(text, &end, 10);
  // Trailing characters make the value invalid: "80" gives 80, "80x" gives -1.
  return *end == '\0' && port >= 0 && port <= 65535 ? static_cast<int>(port) : -1;
}

std::optional<uint32_t> drListenAddress() {
  const char* text = std::getenv("KELO_DR_ADDRESS");
  if (!text || !*text) return htonl(INADDR_ANY);
  const in_addr_t address = inet_addr(text);
  if (address == INADDR_NONE) return std::nullopt;
  return address;
}

void putInt(std::vector<uint8_t>& out, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

int32_t getInt(const uint8_t* in) {
  // The top byte is shifted as unsigned because 128 or more would reach an int's sign bit.
  return static_cast<int32_t>(in[0] | in[1] << 8 | in[2] << 16 | static_cast<uint32_t>(in[3]) << 24);
}

DRConnection::~DRConnection() { closesocket(socket); }

std::unique_ptr<DRConnection> DRConnection::connectTo(const int address[4], int port, int timeoutMs) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return nullptr;
  // From here the connection owns the socket, so each early return closes it.
  auto connection = std::make_unique<DRConnection>(s);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  const uint32_t host = static_cast<uint32_t>(address[0] & 255) << 24 | (address[1] & 255) << 16 |
                        (address[2] & 255) << 8 | (address[3] & 255);
  peer.sin_addr.s_addr = htonl(host);
  // A connect that is not answered must not hold the render: it waits for timeoutMs at most.
  const int flags = fcntl(s, F_GETFL);
  fcntl(s, F_SETFL, flags | O_NONBLOCK);
  if (connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    if (errno != EINPROGRESS || !waitForSocket(s, true, timeoutMs)) return nullptr;
    // A socket also becomes writable when its connect failed; only SO_ERROR tells the two apart.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return nullptr;
  }
  // Back to blocking mode: the send loop takes any result of 0 or less as a lost peer, which a
  // full buffer would otherwise cause.
  fcntl(s, F_SETFL, flags);
  const int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connection;
}

bool DRConnection::send(DRMessage type, const void* data, size_t size) {
  if (size > UINT32_MAX) return false;
  std::vector<uint8_t> head;
  putInt(head, static_cast<int32_t>(type));
  putInt(head, static_cast<int32_t>(static_cast<uint32_t>(size)));
  const uint8_t* parts[2] = {head.data(), static_cast<const uint8_t*>(data)};
  const size_t sizes[2] = {head.size(), size};
  for (int p = 0; p < 2; p++) {
    size_t done = 0;
    while (done < sizes[p]) {
      // One call may take only part of the bytes. An empty payload skips the loop, so its pointer
      // may be null.
      const ssize_t sent = ::send(socket, parts[p] + done, sizes[p] - done, 0);
      if (sent <= 0) return false;
      done += static_cast<size_t>(sent);
    }
  }
  return true;
}

bool DRConnection::sendInt(DRMessage type, int32_t value) {
  std::vector<uint8_t> payload;
  putInt(payload, value);
  return send(type, payload);
}

bool DRConnection::receiveBytes(void* data, size_t size, int timeoutMs) {
  uint8_t* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  // One deadline covers all the bytes, so a peer that trickles them cannot extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (done < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !waitForSocket(socket, false, static_cast<int>(left.count()))) return false;
    const ssize_t got = recv(socket, out + done, size - done, 0);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool DRConnection::receiveHead(DRMessage& type, uint32_t& size, int timeoutMs, uint32_t maxSize) {
  uint8_t head[8];
  if (!receiveBytes(head, sizeof head, timeoutMs)) return false;
  type = static_cast<DRMessage>(getInt(head));
  size = static_cast<uint32_t>(getInt(head + 4));
  // An oversized payload stays unread, though type and size are already set.
  return size <= maxSize;
}

bool DRConnection::receive(DRMessage& type, std::vector<uint8_t>& payload, int timeoutMs, uint32_t maxSize) {
  uint32_t size = 0;
  if (!receiveHead(type, size, timeoutMs, maxSize)) return false;
  payload.resize(size);
  // The payload gets a fresh time-out, so a whole message may take up to twice timeoutMs.
  return receiveBytes(payload.data(), size, timeoutMs);
}

// The descriptor stays open until the destructor, so a thread still using it cannot meet a reused
// number.
void DRConnection::shutdownBoth() { shutdown(socket, SHUT_RDWR); }

bool DRConnection::peerClosed(int timeoutMs) {
  // POLLIN is left out, since unread data would otherwise end the wait early.
  pollfd entry{socket, POLLRDHUP, 0};
  return poll(&entry, 1, timeoutMs) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

uint32_t DRConnection::peerAddress() const {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
  return peer.sin_addr.s_addr;
}

}  // namespace KUtils
