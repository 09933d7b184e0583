/*
 * Opens C streams that translate line ends and expands names to full paths. Binary streams are
 * plain fopen streams; a text stream is built with fopencookie over a TextFile, which owns the
 * descriptor and is freed when the stream closes. Writing widens line feeds on the way out, while
 * reading works from a buffer of raw bytes, because a line end may be split between two reads.
 */
#include "wincrt.h"

#include "winpath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TextFile {
  int fd;
  // Bytes read from the file and not yet handed out (reading only): a CR at the end of a chunk
  // waits here until the next byte tells whether it starts a line end.
  std::vector<char> raw;
  size_t rawAt = 0;
};

// Loops because write may take only part of the data or be interrupted by a signal before it takes
// any.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

ssize_t writeText(void* cookie, const char* data, size_t size) {
  int fd = static_cast<TextFile*>(cookie)->fd;
  std::string translated;
  translated.reserve(size + size / 16);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') translated += '\r';
    translated += data[i];
  }
  // The stream counts its own bytes, not the carriage returns added here, so success answers size
  // and not the translated length.
  return writeAll(fd, translated.data(), translated.size()) ? static_cast<ssize_t>(size) : -1;
}

// Refills the unread bytes, keeping those still unread; false at the end of the file or on error.
bool refill(TextFile& file) {
  // Drops the bytes already handed out, which moves an unread CR to index 0 with the new bytes
  // right behind it.
  file.raw.erase(file.raw.begin(), file.raw.begin() + static_cast<std::ptrdiff_t>(file.rawAt));
  file.rawAt = 0;
  size_t kept = file.raw.size();
  file.raw.resize(kept + 4096);
  ssize_t got;
  do got = read(file.fd, file.raw.data() + kept, 4096);
  while (got < 0 && errno == EINTR);
  file.raw.resize(kept + static_cast<size_t>(got > 0 ? got : 0));
  return got > 0;
}

// CR LF reaches the reader as LF; a CR not followed by LF stays.
ssize_t readText(void* cookie, char* buffer, size_t size) {
  auto& file = *static_cast<TextFile*>(cookie);
  size_t out = 0;
  bool more = true;
  while (out < size) {
    if (file.rawAt == file.raw.size() && !(more = refill(file))) break;
    char c = file.raw[file.rawAt];
    // The next byte is not known yet. After the refill the loop looks at the same CR again; at the
    // end of the file more is false, and the CR goes out as it is.
    if (c == '\r' && file.rawAt + 1 == file.raw.size() && more) {
      more = refill(file);
      continue;
    }
    // Steps over the CR so that the next line hands out the LF.
    if (c == '\r' && file.rawAt + 1 < file.raw.size() && file.raw[file.rawAt + 1] == '\n') ++file.rawAt;
    buffer[out++] = file.raw[file.rawAt++];
  }
  return static_cast<ssize_t>(out);
}

// Runs when the stream is closed and ends the life of both the descriptor and the TextFile.
int closeText(void* cookie) {
  auto* file = static_cast<TextFile*>(cookie);
  int result = close(file->fd);
  delete file;
  return result;
}

int openFlags(const char* mode) {
  int flags = std::strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY;
  switch (mode[0]) {
    case 'w': return flags | O_CREAT | O_TRUNC;
    case 'a': return flags | O_CREAT | O_APPEND;
    case 'r': return std::strchr(mode, '+') != nullptr ? O_RDWR : O_RDONLY;
    default: return -1;
  }
}

}  // namespace

FILE* _fsopen(const char* name, const char* mode, int) {
  if (name == nullptr || mode == nullptr || openFlags(mode) < 0) {
    errno = EINVAL;
    return nullptr;
  }
  std::string path = kwin32::mapPathForUse(name);
  if (std::strchr(mode, 'b') != nullptr) return std::fopen(path.c_str(), mode);
  int flags = openFlags(mode);
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  // Refused before open, so that a text-mode "w+" does not create or truncate the file.
  if (!reading && (flags & O_ACCMODE) != O_WRONLY) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  auto* file = new TextFile{fd, {}, 0};
  // Without a seek function these streams cannot be repositioned.
  cookie_io_functions_t functions{reading ? readText : nullptr, reading ? nullptr : writeText, nullptr, closeText};
  FILE* stream = fopencookie(file, reading ? "r" : mode[0] == 'a' ? "a" : "w", functions);
  // No stream took over the TextFile, so closeText will not run and both resources are released
  // here.
  if (stream == nullptr) {
    close(fd);
    delete file;
  }
  return stream;
}

char* _fullpath(char* buffer, const char* path, size_t size) {
  if (buffer == nullptr || path == nullptr || *path == '\0') return nullptr;
  std::string prefix;
  std::string rest;
  char separator = '/';
  // The drive is kept apart from the parts, so ".." can never remove it.
  if (kwin32::isDrivePath(path)) {
    prefix.assign(path, 2);
    rest = path + 2;
    separator = '\\';
  } else if (path[0] == '/' || path[0] == '\\') {
    rest = path;
  } else {
    std::vector<char> folder(4096);
    if (getcwd(folder.data(), folder.size()) == nullptr) return nullptr;
    rest = std::string(folder.data()) + '/' + path;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // Repeated and trailing separators give empty parts, which are dropped: /a//b/ becomes /a/b.
  while (start <= rest.size()) {
    size_t end = rest.find_first_of("/\\", start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (part == "..") {
      // At the root ".." has nothing to remove and is ignored: /../a gives /a.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string full = prefix;
  for (const std::string& part : parts) full += separator + part;
  if (parts.empty()) full += separator;
  if (full.size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return buffer;
}
