// The standard input, output and error of a program started without some of them (`>&-`).
// Not part of <windows.h>: a program's main calls it before anything opens a file.
#pragma once

namespace kwin32 {

// Opens /dev/null for reading on each of the descriptors 0, 1 and 2 that is closed. No file the
// program opens later can then take one of those numbers (the next file opened would otherwise
// receive what the program prints: its log, a journal, an image), and a write to an output that
// was closed still fails.
void keepStandardDescriptors();

}  // namespace kwin32
