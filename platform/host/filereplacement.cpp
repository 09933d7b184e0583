/*
 * Writes new content to a temporary file in the target's own folder, then renames it over the
 * target. Staying in one folder keeps both names on one file system, which rename requires.
 */
#include "host/filereplacement.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

int createTemporaryBeside(const std::string &target, const std::string &suffix, std::string &temporary) {
  const std::filesystem::path file(target);
  const std::string tail = ".kelo-" + std::to_string(getpid()) + suffix;
  std::string name = file.filename().string();
  // One byte is kept for the leading dot. With a NAME_MAX of 255 and the tail ".kelo-1234", 244
  // bytes remain for the target's name.
  const std::size_t room = NAME_MAX - 1 - tail.size();
  if (name.size() > room)
    name.resize(room);
  temporary = (file.parent_path() / ("." + name + tail)).string();
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // O_EXCL stays on for the single retry, so a file that reappears in between is an error.
  if (fd < 0 && errno == EEXIST && unlink(temporary.c_str()) == 0)
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd;
}

int replaceFile(const std::string &path, std::initializer_list<std::span<const uint8_t>> parts) {
  std::string temporary;
  const int fd = createTemporaryBeside(path, "", temporary);
  if (fd < 0)
    return errno;
  int reason = 0;
  for (std::span<const uint8_t> part : parts) {
    while (reason == 0 && !part.empty()) {
      const ssize_t written = write(fd, part.data(), part.size());
      // An interrupted write leaves part as it is and the loop repeats it; a short write advances
      // past the bytes taken.
      if (written < 0 && errno != EINTR)
        reason = errno;
      else if (written > 0)
        part = part.subspan(static_cast<std::size_t>(written));
    }
  }
  // close can report a delayed write error, so it is checked before the rename; an earlier reason
  // is kept.
  if (close(fd) != 0 && reason == 0)
    reason = errno;
  if (reason == 0 && std::rename(temporary.c_str(), path.c_str()) != 0)
    reason = errno;
  if (reason != 0)
    unlink(temporary.c_str());
  return reason;
}
