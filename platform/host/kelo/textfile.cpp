#include "host/kelo/textfile.h"

#include "host/kelo/programerror.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
  Text text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(file.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      fail(path, std::string("cannot read: ") + std::strerror(errno));
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  // A file that shrank while it was read ends where the data ends.
  text.resize(got);
  return text;
}

} // namespace

std::string readTextFile(const std::string &path, std::size_t maxBytes) { return readFile<std::string>(path, maxBytes); }

LargeText readLargeTextFile(const std::string &path, std::size_t maxBytes) {
  return readFile<LargeText>(path, maxBytes);
}
