/*
 * Bounded formatting, path and permission helpers, whole-file reading and little-endian decoding.
 * The functions keep no state and work independently of one another. Where a step can fail, the
 * result tells it as false, -1 or an error code.
 */
#include "installer/installutils.h"

#include "foundation/win32filestream.h"

#include <windows.h>
#include <winpath.h>

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <new>

namespace {

// Installer texts are a few kilobytes; one beyond this cannot be held with 32-bit positions and
// is refused before anything is allocated.
constexpr int64_t largestText = 0x40000000;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

int formatBounded(char* buffer, int size, const char* format, ...) {
  if (size <= 0) return 0;
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  if (length < 0) buffer[0] = '\0';
  // vsnprintf answers the length the whole output needs, so a length equal to size is already cut:
  // "abcd" into 4 bytes leaves "abc" and gives -1.
  return length < 0 || length >= size ? -1 : length;
}

void collapseSeparators(char* text) {
  char* out = text;
  // out never passes in, so the text can shrink in place; at the last character in[1] is the NUL,
  // which is no separator.
  for (const char* in = text; *in != '\0'; ++in)
    if (!(isSeparator(in[0]) && isSeparator(in[1]))) *out++ = *in;
  *out = '\0';
}

bool pathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool keepPermissions(const char* replaced, const char* made) {
  struct stat info;
  if (stat(kwin32::mapPath(replaced).c_str(), &info) != 0) return true;
  // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
  return chmod(kwin32::mapPath(made).c_str(), info.st_mode & 07777) == 0;
}

bool makeDirectory(const char* path) {
  return CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

int readTextFile(const char* path, std::string* text) {
  Win32FileStream stream;
  int result = stream.openFile(path, GENERIC_READ, FILE_SHARE_READ, 0);
  if (result != 0) return result;
  const int64_t size = stream.getSize();
  if (size < 0) return GetLastError() != NO_ERROR ? static_cast<int>(GetLastError()) : -3;
  // The limit also keeps the size within the int that read takes.
  if (size > largestText) return ERROR_NOT_ENOUGH_MEMORY;
  std::string bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  int got = 0;
  result = stream.read(bytes.data(), static_cast<int>(size), &got);
  if (result != 0) return result;
  if (got < size) return -3;
  *text = std::move(bytes);
  return 0;
}

uint32_t readWord(const unsigned char* at) {
  // Each byte is widened before its shift: 0x80 or more shifted by 24 would not fit an int.
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}
