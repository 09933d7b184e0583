// One connection of the distributed-rendering transport: framed messages over a stream socket,
// each an 8-byte head (type and payload length, both 32-bit little-endian) and its payload. Every
// receive has a time-out and a size limit, so a silent or hostile peer can neither hang nor
// flood the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winsock2.h"

namespace KUtils {

enum class DRMessage : uint32_t {
  ready = 1,  // server, on connection: the client may send its job
  job,        // client: the scene file's bytes
  accept,     // server: the job runs; its render-thread count
  refuse,     // server: the job does not run; why, as text
  text,       // server: a line for the client's log
  frame,      // client: the 100-byte frame request
  next,       // server: a render thread asks for a region
  region,     // client: the region x0, y0, x1, y1
  none,       // client: no region is left for this frame
  result,     // server: a finished region with all its channels
  frameDone,  // server: the frame's Render returned; its result
  end,        // client: the job ends
};

// The port of the transport: KELO_DR_PORT when set (0 on a server: any free port), else 20204;
// -1 when the variable holds no port, as a mistyped one must not reach another program's port.
int drPort();
// The IPv4 address (network order) a server listens on: KELO_DR_ADDRESS when set (several
// servers on one machine each take one of the loopback's), else any; none when the variable
// holds no dotted address, as a mistyped one must not open the server to every network.
std::optional<uint32_t> drListenAddress();

class DRConnection {
public:
  explicit DRConnection(SOCKET socket) : socket(socket) {}
  ~DRConnection();
  DRConnection(const DRConnection&) = delete;
  DRConnection& operator=(const DRConnection&) = delete;

  // Connects to an IPv4 address (first octet first) within timeoutMs; null when it cannot.
  static std::unique_ptr<DRConnection> connectTo(const int address[4], int port, int timeoutMs);

  // False when the peer has gone.
  bool send(DRMessage type, const void* data, size_t size);
  bool send(DRMessage type, const std::vector<uint8_t>& payload) { return send(type, payload.data(), payload.size()); }
  bool sendText(DRMessage type, const std::string& text) { return send(type, text.data(), text.size()); }
  bool sendInt(DRMessage type, int32_t value);
  // The next message's head; false on time-out, a closed connection or a payload above maxSize.
  bool receiveHead(DRMessage& type, uint32_t& size, int timeoutMs, uint32_t maxSize);
  // Exactly size bytes; false on time-out or a closed connection.
  bool receiveBytes(void* data, size_t size, int timeoutMs);
  // A whole message.
  bool receive(DRMessage& type, std::vector<uint8_t>& payload, int timeoutMs, uint32_t maxSize);
  // Ends both directions: a receive waiting in another thread returns false.
  void shutdownBoth();
  // Whether the peer has closed its side (what it sent before may still wait to be read); waits
  // for that at most timeoutMs. Reads nothing, so other threads may use the connection meanwhile.
  bool peerClosed(int timeoutMs);
  // The peer's IPv4 address in network order.
  uint32_t peerAddress() const;

private:
  SOCKET socket;
};

// Waits until the socket can be read (or written) for at most timeoutMs; false on time-out or error.
bool waitForSocket(SOCKET socket, bool forWriting, int timeoutMs);

// Little-endian 32-bit values in payloads.
void putInt(std::vector<uint8_t>& out, int32_t value);
int32_t getInt(const uint8_t* in);

}  // namespace KUtils
