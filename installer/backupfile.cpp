/*
 * Saves the old contents of files in one backup file and later puts back those whose check sum
 * still matches. Writing goes openForWrite, addFile for each file, close; restoring goes
 * openForRead, restoreFiles. Both share one stream, whose position tells where a record begins,
 * and two flags: mode decides which calls work, and error blocks addFile until close clears it.
 * restoreFiles compares with checksumOfFile, so the sum given to addFile must be built by the same
 * rule, starting from the length.
 */
#include "installer/backupfile.h"

#include "installer/installutils.h"
#include "installer/logsink.h"
#include "installer/stophook.h"
#include "installer/wizardui.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// 38 characters and the NUL make the 39 bytes that are written, compared and skipped through
// sizeof(header).
constexpr char header[39] = "Tanzo Software installer backup file.\n";
// A multiple of 4, as updateChecksum needs for pieces before the last.
constexpr int chunk = 0x8000;
// Longest name the restore can read back: with its NUL it must stay below its 512 bytes.
constexpr size_t longestName = 510;
const char* const place = "BackupFile::addFile";

// Puts the least significant byte first whatever the machine's own order: 0x0102 in 4 bytes goes
// out as 02 01 00 00. At most 8 bytes fit, and a short write counts as a failure.
bool writeNumber(Stream& stream, uint64_t value, int bytes) {
  unsigned char data[8];
  for (int i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(value >> (8 * i));
  int done = 0;
  return stream.write(data, bytes, &done) == 0 && done == bytes;
}

// The inverse of writeNumber; value stays untouched when the read fails or comes short.
bool readNumber(Stream& stream, uint64_t* value, int bytes) {
  unsigned char data[8];
  int done = 0;
  if (stream.read(data, bytes, &done) != 0 || done != bytes) return false;
  *value = 0;
  for (int i = 0; i < bytes; ++i) *value |= static_cast<uint64_t>(data[i]) << (8 * i);
  return true;
}

}  // namespace

uint32_t updateChecksum(uint32_t sum, const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  size_t i = 0;
  for (; i + 4 <= length; i += 4)
    sum ^= static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
           static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
  // For the 5 bytes 01 00 00 00 02 and a starting sum of 5, the word gives 5 ^ 1 = 4 and this tail
  // 4 ^ 2 = 6.
  for (; i < length; ++i) sum ^= bytes[i];
  return sum;
}

uint32_t checksumOfFile(const char* path) {
  Win32FileStream file;
  if (file.openFile(path, GENERIC_READ, FILE_SHARE_READ, 0) != 0) return 0;
  uint32_t sum = static_cast<uint32_t>(file.getSize());
  // Static to keep 32 KB off the stack, and one per thread so that parallel sums do not mix.
  static thread_local char buffer[chunk];
  for (;;) {
    int got = 0;
    if (file.read(buffer, chunk, &got) != 0 || got <= 0) break;
    sum = updateChecksum(sum, buffer, static_cast<size_t>(got));
    // A short piece is taken as the end; summing on after an uneven piece would also shift the
    // grouping into words.
    if (got < chunk) break;
  }
  return sum;
}

BackupFile::~BackupFile() { close(); }

void BackupFile::openForWrite(const char* path) {
  close();
  // Set before the open, so that after a failed open addFile reports the previous error and not a
  // wrong mode.
  mode = Mode::write;
  if (stream.openFile(path, GENERIC_WRITE, 0, 3) != 0) {
    error = true;
    return;
  }
  int done = 0;
  if (stream.write(header, sizeof(header), &done) != 0 || done != sizeof(header)) error = true;
}

ErrorChain BackupFile::failRecord(int64_t recordStart, const char* format, ...) {
  error = true;
  // The unfinished record goes; the end marker will follow the last complete one.
  stream.seek(recordStart);
  stream.truncate();
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not read as a format
  // again.
  return ErrorChain(place, -1, "%s", message);
}

ErrorChain BackupFile::addFile(const char* name, uint32_t checksum) {
  if (mode != Mode::write) return ErrorChain(place, -1, "Not in write mode");
  if (error) return ErrorChain(place, -1, "There is a previous error");
  // Taken before the first write, because failRecord cuts the stream back to this point.
  const int64_t recordStart = stream.tell();
  const size_t length = std::strlen(name);
  int done = 0;
  // done covers the two count bytes, the name and its NUL: "a.txt" must give 5 + 3 = 8.
  if (length > longestName || stream.writeCounted(name, static_cast<int>(length) + 1, &done) != 0 ||
      done != static_cast<int>(length) + 3)
    return failRecord(recordStart, "Error writing file name");
  const int64_t size = stream.getFileSize(name);
  if (!writeNumber(stream, static_cast<uint64_t>(size), 8)) return failRecord(recordStart, "Error writing file size");
  if (!writeNumber(stream, checksum, 4)) return failRecord(recordStart, "Error writing check sum");
  // An empty file is complete with its name, size and sum, and is not opened.
  if (size != 0) {
    Win32FileStream file;
    if (file.openFile(name, GENERIC_READ, FILE_SHARE_READ, 0) != 0) return failRecord(recordStart, "Error opening file");
    int64_t read = 0;
    int64_t written = 0;
    if (int result = copyStream(&stream, &file, size, &read, &written, chunk))
      return failRecord(recordStart, "Error copying stream (%i)", result);
    // The size is already in the record and leads restoreFiles to the next one, so contents of
    // another length would misplace all that follows.
    if (read != size || written != size)
      return failRecord(recordStart, "Copy stream mismatch: wanted %i bytes, read %i, written %i",
                        static_cast<int>(size), static_cast<int>(read), static_cast<int>(written));
  }
  StopHook::passed("backup");
  return ErrorChain();
}

void BackupFile::close() {
  // A count of 1 with a lone NUL is what restoreFiles takes as the end, and it has to go out
  // before the stream closes. It is written after a failed addFile too, since failRecord has cut
  // the stream back.
  if (mode == Mode::write && stream.isOpen()) {
    int done = 0;
    stream.writeCounted("", 1, &done);
  }
  if (mode != Mode::none && stream.isOpen()) stream.close();
  mode = Mode::none;
  error = false;
}

int BackupFile::openForRead(const char* path) {
  close();
  mode = Mode::read;
  char start[sizeof(header)];
  int done = 0;
  if (stream.openFile(path, GENERIC_READ, FILE_SHARE_READ, 0) != 0) {
    mode = Mode::none;
    return -1;
  }
  if (stream.read(start, sizeof(start), &done) != 0 || done != sizeof(start) ||
      std::memcmp(start, header, sizeof(header)) != 0) {
    stream.close();
    mode = Mode::none;
    return -1;
  }
  return 0;
}

// Expects stream to stand at the first byte of the contents. Until the final move path keeps its
// present contents, so a failed copy costs only the temporary file.
bool BackupFile::restoreOne(const char* path, int64_t size) {
  const std::string temporary = std::string(path) + ".kelorestore";
  Win32FileStream file;
  if (file.openFile(temporary.c_str(), GENERIC_WRITE, 0, 3) != 0) return false;
  int64_t read = 0;
  int64_t written = 0;
  bool copied = copyStream(&file, &stream, size, &read, &written, chunk) == 0 && read == size && written == size;
  // close stands first in the condition so that it runs after a failed copy as well: the move and
  // the delete below need the file closed, and a failing close spoils the copy.
  copied = file.close() == 0 && copied;
  // The file put back keeps the permissions of the one it replaces: a restored program stays
  // runnable (the backup keeps contents only).
  copied = copied && keepPermissions(path, temporary.c_str());
  if (copied && MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
    StopHook::passed("file");
    return true;
  }
  DeleteFileA(temporary.c_str());
  return false;
}

int BackupFile::restoreFiles(LogSink* log, WizardUi* ui) {
  if (mode != Mode::read || stream.seek(sizeof(header)) != 0) return -1;
  const int64_t backupSize = stream.getSize();
  for (;;) {
    char name[512];
    unsigned short capacity = sizeof(name);
    int done = 0;
    if (stream.readCountedString(name, &capacity, &done) != 0 || done < 2 || capacity == sizeof(name)) return -1;
    if (capacity == 1) return 0;
    uint64_t size = 0;
    uint64_t checksum = 0;
    if (!readNumber(stream, &size, 8) || !readNumber(stream, &checksum, 4)) return -1;
    const int64_t contents = stream.tell();
    // The sign of contents is tested before the unsigned comparison. In a backup of 100 bytes with
    // contents at 60, a size of 41 exceeds the 40 left and ends the restore.
    if (contents < 0 || size > static_cast<uint64_t>(backupSize - contents)) return -1;
    // A name written without its NUL was cut, and a cut path names another file.
    const bool whole = name[capacity - 1] == '\0';
    if (ui) ui->pumpMessages(nullptr, nullptr, 0, 0);
    std::string line;
    if (!whole) {
      if (log) logPrintf(*log, "Cut file name %s; skipping", name);
      line = std::string("FAILED to restore ") + name;
    } else if (checksumOfFile(name) == static_cast<uint32_t>(checksum)) {
      if (restoreOne(name, static_cast<int64_t>(size))) {
        if (log) logPrintf(*log, "Restored %s", name);
        line = std::string("Restore ") + name;
      } else {
        if (log) logPrintf(*log, "Could not restore %s", name);
        line = std::string("FAILED to restore ") + name;
        // The walk goes on, so the final 0 says that the end marker was reached, not that this
        // file is back.
        error = true;
      }
    } else {
      if (log) logPrintf(*log, "Saved check sum different than existing one for %s; skipping", name);
      line = std::string("Left ") + name;
    }
    if (ui) ui->addListLine(nullptr, nullptr, line.c_str(), 0, 0);
    // An absolute position, because restoreOne may have read all or part of the contents, and a
    // skipped file leaves them unread.
    if (stream.seek(contents + static_cast<int64_t>(size)) != 0) return -1;
  }
}
