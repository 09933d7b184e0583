// Formatted output of the system's trace lines: the debugger output, and bounded
// formatting into a caller's buffer.
#pragma once

// Formats into a 512-character buffer, keeping at most 511 characters (a longer text is cut),
// and writes it to the debugger output. No line end is added.
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into buffer with room for size characters including the terminator. Returns the
// length when the whole text fits in size - 1 characters; else keeps the first size - 1
// characters, terminated, and returns -1. A size of 0 or less writes nothing and returns 0.
int boundedPrintf(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
