// C runtime file functions with the platform's path and text-mode behaviour: streams opened by
// name through the drive mapping (winpath.h), with line feeds written as carriage return and line
// feed in text mode, and the expansion of names to full paths.
#pragma once

#include <cstddef>
#include <cstdio>

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

// Opens name with a C mode ("r", "w", "a", optionally "+", "t" or "b"); share modes are accepted
// and not enforced. Text mode (no "b") either writes, every '\n' reaching the file as "\r\n", or
// reads ("r"), every "\r\n" of the file reaching the reader as '\n'; a text-mode stream that
// both reads and writes ("r+", "w+") gets null with errno EINVAL. Null with errno on failure.
FILE* _fsopen(const char* name, const char* mode, int shareFlag);

// The full path of path in buffer (room for size characters, terminator included): a drive path
// with backslashes ("c:/a/./b" gives "c:\a\b", "c:x" gives "c:\x"), any other path as an absolute
// POSIX path with "." and ".." resolved. Returns buffer, or null when the result does not fit
// or path is null or empty.
char* _fullpath(char* buffer, const char* path, size_t size);
