/*
 * Formats printf-style text with vsnprintf, bounded by the buffer's size, for the debugger output
 * or for a caller's buffer.
 */
#include "foundation/debugoutput.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

void debugPrintf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(buffer, sizeof(buffer), format, args) < 0) buffer[0] = '\0';
  va_end(args);
  OutputDebugStringA(buffer);
}

int boundedPrintf(char* buffer, int size, const char* format, ...) {
  if (size <= 0) return 0;
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  if (length < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // vsnprintf returns the uncut length, so "abcd" with size 4 gives 4 and the result is -1.
  return length < size ? length : -1;
}
