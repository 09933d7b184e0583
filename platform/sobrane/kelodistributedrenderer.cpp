/*
 * Starts and stops the client and server sides of distributed rendering and searches the network
 * for hosts. The server and its client list share serverLock; the list outlives the server, so
 * clients set before initServer or between two servers reach the next one. Client mode, a running
 * server and a search each hold their own Winsock start-up.
 */
#include "sobrane/kelodistributedrenderer.h"

#include "sobrane/drclient.h"
#include "sobrane/drconnection.h"
#include "sobrane/drserver.h"
#include "sobrane/renderhostlist.h"
#include "winsock2.h"
#include "wintrace.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

namespace KUtils {

namespace {

constexpr int searchTimeMs = 1000;

std::atomic<bool> clientMode{false};
std::mutex serverLock;
std::unique_ptr<DistributedServer> server;
std::vector<uint32_t> serverClients;

uint32_t networkOrder(const int address[4]) {
  const uint32_t host = static_cast<uint32_t>(address[0] & 255) << 24 | (address[1] & 255) << 16 |
                        (address[2] & 255) << 8 | (address[3] & 255);
  return htonl(host);
}

}  // namespace

bool clientStarted() { return clientMode.load(); }

int initClient(KeloRenderer*, KeloDistributedRenderer*) {
  kwin32::traceCall("initClient");
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  clientMode = true;
  return 1;
}

int doneClient() {
  kwin32::traceCall("doneClient");
  // The exchange lets one caller alone see true, so repeated or simultaneous calls clean up once,
  // and a call without initClient cleans up nothing.
  if (clientMode.exchange(false)) WSACleanup();
  return 1;
}

int initServer(KeloRenderer* renderer, KeloDistributedRenderer* distributed, std::string* reason) {
  kwin32::traceCall("initServer");
  std::lock_guard<std::mutex> guard(serverLock);
  if (server) return 1;
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  auto started = std::make_unique<DistributedServer>(renderer, distributed);
  // The lock is held from here until the server is stored, so a concurrent setServerClients lands
  // either in this list or on the stored server.
  started->setClients(serverClients);
  const int port = drPort();
  if (port < 0 || !started->start(port)) {
    const int error = errno;
    if (reason)
      *reason = port < 0                ? "KELO_DR_PORT holds no port from 0 to 65535"
                : !drListenAddress() ? "KELO_DR_ADDRESS holds no dotted IPv4 address"
                                     : "port " + std::to_string(port) + ": " + std::strerror(error);
    WSACleanup();
    return 0;
  }
  server = std::move(started);
  return 1;
}

int doneServer() {
  kwin32::traceCall("doneServer");
  std::unique_ptr<DistributedServer> stopped;
  {
    std::lock_guard<std::mutex> guard(serverLock);
    stopped = std::move(server);
  }
  if (stopped) {
    // Destroyed outside the lock, so getServerPort and setServerClients need not wait for the
    // shut-down, and before WSACleanup, while Winsock is still up.
    stopped.reset();
    WSACleanup();
  }
  return 1;
}

int getServerPort() {
  std::lock_guard<std::mutex> guard(serverLock);
  return server ? server->port() : 0;
}

void setServerClients(const RenderHostList& clients) {
  std::lock_guard<std::mutex> guard(serverLock);
  serverClients.clear();
  for (int i = 0; i < clients.count; i++) serverClients.push_back(networkOrder(clients[i].address));
  if (server) server->setClients(serverClients);
}

int findHosts(HostDescList& hosts) {
  kwin32::traceCall("findHosts");
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  // Without a port of its own the search would ask another program's.
  const int port = drPort();
  SOCKET s = port < 0 ? INVALID_SOCKET : socket(AF_INET, SOCK_DGRAM, 0);
  int found = 0;
  if (s != INVALID_SOCKET) {
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    // Loopback is asked as well, so that a server on this machine can be found without relying on
    // the broadcast.
    for (uint32_t target : {htonl(INADDR_BROADCAST), htonl(INADDR_LOOPBACK)}) {
      to.sin_addr.s_addr = target;
      sendto(s, drSearchText, sizeof drSearchText - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::vector<uint32_t> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(searchTimeMs);
    for (;;) {
      // Measured anew against one deadline, so answers cannot prolong the search: after one at 300
      // ms the next wait gets at most 700 ms.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !waitForSocket(s, false, static_cast<int>(left))) break;
      char text[64];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t got = recvfrom(s, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&from), &length);
      // The length is compared first, so a failed receive (-1) is dropped and memcmp stays within
      // the bytes that arrived.
      if (got != static_cast<ssize_t>(sizeof drAnswerText - 1) || std::memcmp(text, drAnswerText, got) != 0) continue;
      // One entry per answering address. Hosts already in the caller's list count towards the 100,
      // but not towards the returned number.
      if (std::find(seen.begin(), seen.end(), from.sin_addr.s_addr) != seen.end() || hosts.count >= 100) continue;
      seen.push_back(from.sin_addr.s_addr);
      const uint32_t address = ntohl(from.sin_addr.s_addr);
      HostDesc host{};
      for (int i = 0; i < 4; i++) host.address[i] = static_cast<int>((address >> (24 - 8 * i)) & 255);
      hosts.append(host);
      found++;
    }
    closesocket(s);
  }
  WSACleanup();
  return found;
}

void postClientString(const char* text) {
  kwin32::traceCall(std::string("postClientString ") + (text ? text : ""));
  // Text outside a server job is traced but sent nowhere; null is traced as empty and not sent.
  if (ServerJob* job = activeServerJob(); job && text) job->sendText(text);
}

}  // namespace KUtils
