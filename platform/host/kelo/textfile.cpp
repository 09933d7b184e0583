#include "host/kelo/textfile.h"

#include "host/hostthreads.h"
#include "host/kelo/programerror.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Below this many bytes per thread a thread costs more than it saves.
constexpr std::size_t minBytesPerThread = std::size_t(1) << 20;

// Closes the descriptor on every way out.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0)
      close(fd_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

[[noreturn]] void fail(const std::string &path, const std::string &reason) {
  throw InputError(path + ": " + reason);
}

// Reads up to size bytes at offset into text; fewer at the file's end.
std::size_t readAt(int fd, const std::string &path, char *text, std::size_t size, std::size_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, text + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      fail(path, std::string("cannot read: ") + std::strerror(errno));
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Writes a byte of every page of the size bytes at memory, so that they fault in from this thread
// rather than from the kernel's copy into them: those faults wait for the process's mapping lock,
// behind the plug-ins' loading, which takes it to map their libraries while the file is read.
void touchPages(char *memory, std::size_t size) {
  constexpr std::size_t pageSize = 4096;
  for (std::size_t at = 0; at < size; at += pageSize)
    *static_cast<volatile char *>(memory + at) = 0;
}

template <class Text>
Text readFile(const std::string &path, std::size_t maxBytes) {
  // Non-blocking, so that opening a pipe does not wait for a writer before it is refused.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0)
    fail(path, errno == ENOENT ? "missing file" : std::string("cannot open: ") + std::strerror(errno));
  struct stat st;
  if (fstat(file.get(), &st) != 0)
    fail(path, std::string("cannot read: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    fail(path, "expected a regular file");
  if (static_cast<unsigned long long>(st.st_size) > maxBytes)
    fail(path, "the file is larger than " + std::to_string(maxBytes) + " bytes");
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  Text text;
  text.resize(size);
  // Big files are read in pieces at once: filling fresh memory costs more than copying.
  const std::size_t pieces = hostthreads::rangeCount(size, minBytesPerThread);
  std::vector<std::size_t> got(pieces);
  hostthreads::runRanges(pieces, size, [&](std::size_t piece, std::size_t first, std::size_t last) {
    touchPages(text.data() + first, last - first);
    got[piece] = readAt(file.get(), path, text.data() + first, last - first, first);
  });
  // A file that shrank while it was read ends where the data ends.
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    const std::size_t first = hostthreads::rangeStart(piece, pieces, size);
    if (got[piece] < hostthreads::rangeStart(piece + 1, pieces, size) - first) {
      text.resize(first + got[piece]);
      break;
    }
  }
  return text;
}

} // namespace

std::string readTextFile(const std::string &path, std::size_t maxBytes) { return readFile<std::string>(path, maxBytes); }

UnfilledLargeVector<char> readLargeTextFile(const std::string &path, std::size_t maxBytes) {
  return readFile<UnfilledLargeVector<char>>(path, maxBytes);
}
