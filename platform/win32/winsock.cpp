/*
 * Adds to the POSIX socket calls what Winsock does differently: counted start-up, WSA error codes
 * and a per-thread host record. Errors travel in errno, which is per thread; it may hold a POSIX
 * value from a system call or a WSA code stored here, and WSAGetLastError translates only when it
 * is read. A later call that changes errno therefore changes the answer.
 */
#include "winsock2.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<int> startCount{0};

// The errno values the socket calls set, as WSA codes. Codes of 10000 and above are WSA codes
// already (WSASetLastError and the resolver store them in errno).
int wsaCode(int error) {
  if (error >= 10000) return error;
  switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    // Both mean the peer is gone: EPIPE is what a send gives once SIGPIPE is ignored, as
    // WSAStartup arranges.
    case EPIPE:
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: return WSAENOBUFS;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// What one thread's gethostbyname answered last.
struct HostRecord {
  hostent entry{};
  std::string name;
  std::vector<in_addr> addresses;
  std::vector<char*> addressList;
  char* noAliases = nullptr;
};

// One record per thread, so a lookup cannot overwrite the result another thread is still reading.
thread_local HostRecord hostRecord;

}  // namespace

int WSAStartup(WORD version, LPWSADATA data) {
  // Winsock reports a vanished peer as an error of the send; POSIX would end the process.
  if (startCount.fetch_add(1) == 0) std::signal(SIGPIPE, SIG_IGN);
  if (data) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = version;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "kwin32 sockets");
    std::strcpy(data->szSystemStatus, "Running");
  }
  return 0;
}

int WSACleanup() {
  int count = startCount.load();
  // A failed exchange reloads count, so the loop retries until it has taken one start or sees 0. A
  // plain decrement could go below 0 when two threads clean up at once.
  while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 0) return 0;
  errno = WSAEINVAL;
  return SOCKET_ERROR;
}

int WSAGetLastError() { return wsaCode(errno); }

void WSASetLastError(int error) { errno = error; }

int closesocket(SOCKET socket) { return close(socket) == 0 ? 0 : SOCKET_ERROR; }

hostent* kwin32_gethostbyname(const char* name) {
  if (!name) {
    errno = WSAEFAULT;
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(name, nullptr, &hints, &found);
  if (result != 0 || !found) {
    // The early returns come before the record is touched, so a failed lookup leaves the thread's
    // previous answer intact.
    errno = result == EAI_AGAIN ? WSATRY_AGAIN : result == EAI_FAIL ? WSANO_RECOVERY : WSAHOST_NOT_FOUND;
    return nullptr;
  }
  HostRecord& record = hostRecord;
  record.name = name;
  record.addresses.clear();
  for (addrinfo* entry = found; entry; entry = entry->ai_next)
    record.addresses.push_back(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
  freeaddrinfo(found);
  record.addressList.clear();
  // Pointers are taken only now that addresses has its final size; growing it would move the
  // elements and leave them dangling. A null entry ends the list, so two addresses give three
  // entries.
  for (in_addr& address : record.addresses) record.addressList.push_back(reinterpret_cast<char*>(&address));
  record.addressList.push_back(nullptr);
  record.entry.h_name = record.name.data();
  // Points at a single null pointer, which callers read as an empty alias list.
  record.entry.h_aliases = &record.noAliases;
  record.entry.h_addrtype = AF_INET;
  record.entry.h_length = sizeof(in_addr);
  record.entry.h_addr_list = record.addressList.data();
  return &record.entry;
}
