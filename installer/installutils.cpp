#include "installer/installutils.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

int formatBounded(char* buffer, int size, const char* format, ...) {
  if (size <= 0) return 0;
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  if (length < 0) buffer[0] = '\0';
  return length < 0 || length >= size ? -1 : length;
}

void collapseSeparators(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in)
    if (!(isSeparator(in[0]) && isSeparator(in[1]))) *out++ = *in;
  *out = '\0';
}

bool pathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool makeDirectory(const char* path) {
  return CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}
