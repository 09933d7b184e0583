/*
 * Builds log lines and hands them to the sink's write, which in FileLogSink goes to the open file
 * stream. logPrintf formats into a fixed buffer and passes it to writeLine, which puts the prefix
 * chosen by flags in front. A FileLogSink without an open file drops the bytes, yet its line
 * numbers still advance.
 */
#include "installer/logsink.h"

#include "foundation/win32filestream.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The prefix that flags ask for; counts the line when numbered.
std::string linePrefix(int flags, int* lineNumber) {
  char prefix[256];
  int length = 0;
  if (flags & 1) {
    // The number is printed before it is counted up, so a new sink's first line starts with "   0:
    // ".
    length += std::snprintf(prefix, sizeof(prefix), "%4i:  ", *lineNumber);
    ++*lineNumber;
  }
  if (flags & 2) {
    formatTimestamp(prefix + length, static_cast<int>(sizeof(prefix)) - length);
    length += static_cast<int>(std::strlen(prefix + length));
    length += std::snprintf(prefix + length, sizeof(prefix) - length, "    ");
  }
  return std::string(prefix, static_cast<size_t>(length));
}

}  // namespace

int LogSink::openFile(const char*, int) { return -1; }

int LogSink::close() { return -1; }

void LogSink::writeText(const char* text) {
  const std::string prefix = linePrefix(flags, &lineNumber);
  if (!prefix.empty()) write(prefix.data(), static_cast<int>(prefix.size()));
  write(text, static_cast<int>(std::strlen(text)));
}

void LogSink::writeLine(const char* text) {
  const std::string line = linePrefix(flags, &lineNumber) + text + "\r\n";
  write(line.data(), static_cast<int>(line.size()));
}

FileLogSink::FileLogSink() = default;

FileLogSink::~FileLogSink() = default;

int FileLogSink::openFile(const char* path, int mode) {
  // The old stream goes first, so its file is closed even when the new open fails; stream is set
  // again only on success.
  stream.reset();
  failed = false;
  auto opened = std::make_unique<Win32FileStream>();
  int result = opened->openWrite(path, mode);
  if (result == 0) stream = std::move(opened);
  return result;
}

int FileLogSink::close() {
  if (stream) stream->close();
  // failed is left as it is, so hasFailed still answers for the file just closed.
  stream.reset();
  return -1;
}

void FileLogSink::write(const char* bytes, int length) {
  if (!stream) return;
  int done = 0;
  if (stream->write(bytes, length, &done) != 0 || done != length) failed = true;
}

void logPrintf(LogSink& sink, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  sink.writeLine(line);
}

void formatTimestamp(char* buffer, int size) {
  if (size <= 0) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  // wMonth counts from 1 and the table from 0: January, 1, takes index 0.
  int month = std::clamp(static_cast<int>(now.wMonth) - 1, 0, 11);
  std::snprintf(buffer, static_cast<size_t>(size), "[%i/%s/%i|%02i:%02i:%02i]", now.wYear, monthNames[month], now.wDay,
                now.wHour, now.wMinute, now.wSecond);
}
