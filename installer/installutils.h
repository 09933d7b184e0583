// Small text and file-system helpers shared by the installer's reader, variables and drivers.
#pragma once

#include <cstdint>
#include <string>

// Formats printf-style into buffer of size bytes, always terminated at index size - 1 or
// earlier: the length, or -1 when the output did not fit or could not be formatted. size <= 0:
// 0 and nothing written.
int formatBounded(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// In place, shrinks every run of '/' and '\\' to its last character ("C:\\dir\\\\f" → "C:\dir\f").
void collapseSeparators(char* text);
// True when the path names an existing file or folder.
bool pathExists(const char* path);
// Gives the file made the permissions of the file replaced, when that exists: false only when it
// exists and they cannot be given (a file put in another's place keeps its access rights).
bool keepPermissions(const char* replaced, const char* made);
// Creates one folder (not its parents): true when it was created or already exists.
bool makeDirectory(const char* path);
// Reads the whole file into text: 0, the system error code when it cannot be opened or read
// (ERROR_NOT_ENOUGH_MEMORY when it is too large to hold), -3 for a short read. text is left as
// it was on failure.
int readTextFile(const char* path, std::string* text);
// The little-endian 32-bit word at the four bytes at.
uint32_t readWord(const unsigned char* at);
