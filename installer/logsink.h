// The installer's line writers: the main log and the install journal's writer. A line is an
// optional prefix (line number, time stamp), the text and CR LF; writes go straight to the file.
#pragma once

#include <memory>

class Win32FileStream;

class LogSink {
 public:
  virtual ~LogSink() = default;
  // 0 or the system error code; the base has no file: -1.
  virtual int openFile(const char* path, int mode);
  // -1 in every case, as the installer's callers expect; the sink has no file afterwards.
  virtual int close();
  // Writes the bytes when a file is open.
  virtual void write(const char* bytes, int length) = 0;
  // Whether some line since the file was opened did not reach it whole; the base never fails.
  virtual bool hasFailed() const { return false; }

  // The prefix that flags ask for, then the text without a line end.
  void writeText(const char* text);
  // writeText, then CR LF, in one write: a line reaches the file whole or is reported failed.
  void writeLine(const char* text);

  // Printed before the next line; counts every line written while bit 0 of flags is set,
  // whether or not a file takes it. Never reset.
  int lineNumber = 0;
  // Bit 0: "%4i:  " line numbers; bit 1: a time stamp and four blanks.
  int flags = 3;
};

class FileLogSink : public LogSink {
 public:
  FileLogSink();
  // Closes a file still open; every line already reached it.
  ~FileLogSink() override;

  // Mode 1 appends (creating a missing file), any other mode starts the file anew. A file
  // already open is closed first. On failure the sink has no file and later lines are dropped.
  int openFile(const char* path, int mode) override;
  int close() override;
  // A write error or a short write to the open file marks the sink failed until the next open.
  void write(const char* bytes, int length) override;
  bool hasFailed() const override { return failed; }

 private:
  std::unique_ptr<Win32FileStream> stream;
  bool failed = false;
};

// Formats printf-style into at most 1023 characters (longer output is cut) and writes it as
// one line.
void logPrintf(LogSink& sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "[%i/%s/%i|%02i:%02i:%02i]": year, month name ("Jan".."Dec", out-of-range months clamped to
// the table), day, hour, minute, second of the local time; cut to size - 1 characters.
void formatTimestamp(char* buffer, int size);
