// The backup file: the old contents of every file an installation overwrote, each with the
// check sum of what the installation wrote in its place, so that an uninstall puts back only
// files nobody has changed since. Layout: the 39-byte header, then per file a counted name (its
// NUL included), a 64-bit size, a 32-bit check sum and the contents, then the end marker 01 00 00.
#pragma once

#include "foundation/errorchain.h"
#include "foundation/win32filestream.h"

#include <cstddef>
#include <cstdint>

class LogSink;
class WizardUi;

// Continues a check sum over the next bytes of some data: every whole little-endian 32-bit word
// is XORed in, then each remaining byte. A sum starts as the data's length (low 32 bits); data
// fed in pieces whose lengths are multiples of 4 (all but the last) sums as in one piece.
uint32_t updateChecksum(uint32_t sum, const void* data, size_t length);
// The check sum of the file's contents read in 0x8000-byte pieces; 0 when it cannot be opened,
// and what was summed so far when a read fails or comes short.
uint32_t checksumOfFile(const char* path);

class BackupFile {
 public:
  enum class Mode { none, read, write };

  // close().
  ~BackupFile();

  // Creates or empties the file and writes the header; a file that cannot be opened poisons the
  // object (every addFile then fails), the mode staying write.
  void openForWrite(const char* path);
  // Appends the named file's contents with the check sum the installation will write: an empty
  // chain, or one record (place "BackupFile::addFile", code -1). A failure leaves the file
  // ending after the last complete record and poisons the object. Names of more than 510
  // characters cannot be read back and fail with "Error writing file name".
  ErrorChain addFile(const char* name, uint32_t checksum);
  // Writes the end marker in write mode and closes the file; the mode becomes none and the
  // object is no longer poisoned.
  void close();
  // Opens a backup for restoring: 0, or -1 (mode none) for a missing or short file or one
  // without the header.
  int openForRead(const char* path);
  // Puts back every file whose check sum still matches, each written under a temporary name
  // beside it and renamed over it; a changed or deleted file is left. Each file is logged,
  // listed on ui ("Restore ", "Left " or "FAILED to restore " and the path) after pumpMessages;
  // a file that could not be put back sets hasError. 0 at the end marker; -1 when not in read
  // mode, when a read fails, or when a record runs past the end of the backup (before its file
  // is touched).
  int restoreFiles(LogSink* log, WizardUi* ui);

  Mode getMode() const { return mode; }
  bool hasError() const { return error; }

 private:
  ErrorChain failRecord(int64_t recordStart, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Copies the record's contents over path through a temporary file: true when it is in place.
  bool restoreOne(const char* path, int64_t size);

  Win32FileStream stream;
  Mode mode = Mode::none;
  bool error = false;
};
