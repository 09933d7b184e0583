// Fuzz targets hand the fuzzer's bytes to readers of files through scratch files, and to readers
// of connections as the peer's side of a stream.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>

// Writes the bytes to path, replacing what it held; false when the file cannot be written. An
// empty input writes nothing: the fuzzer may hand it without a buffer.
inline bool writeFuzzFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// A new scratch folder named after tag, made the win32 layer's drive root for the process; a
// failure ends the run.
inline std::string fuzzDriveRoot(const char *tag) {
  std::string folder = std::string("/tmp/kelo-") + tag + "-fuzz-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr || setenv("KELO_DRIVE_ROOT", folder.c_str(), 1) != 0)
    std::abort();
  return folder;
}

// Sends the bytes on a connected stream socket as everything its peer will say, then ends that
// direction, and meanwhile reads and drops whatever the other side sends, until it closes. The
// reading never waits for the sending, so a reader that answers as it reads cannot deadlock
// against full buffers; a reader that closes early leaves the rest unsent.
inline void playFuzzStream(int socket, const uint8_t *data, size_t size) {
  size_t done = 0;
  if (size == 0)
    shutdown(socket, SHUT_WR);
  for (;;) {
    pollfd events{socket, static_cast<short>(POLLIN | (done < size ? POLLOUT : 0)), 0};
    if (poll(&events, 1, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (events.revents & (POLLIN | POLLHUP | POLLERR)) {
      char sink[65536];
      const ssize_t got = recv(socket, sink, sizeof sink, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return;
    }
    if (done < size && (events.revents & POLLOUT)) {
      const ssize_t sent = send(socket, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0)
        done += static_cast<size_t>(sent);
      else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        done = size;
      if (done == size)
        shutdown(socket, SHUT_WR);
    }
  }
}
