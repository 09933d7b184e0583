// A stream over a platform file handle. Results are 0 or the platform's error code
// (GetLastError); without a handle every operation fails with ERROR_INVALID_HANDLE.
#pragma once

#include "foundation/stream.h"

#include <windows.h>

class Win32FileStream : public Stream {
 public:
  Win32FileStream() = default;
  // Closes the handle when there is one.
  ~Win32FileStream() override;

  // Opens fileName with the stored access, share mode and disposition (2 → OPEN_ALWAYS,
  // 3 → CREATE_ALWAYS, other → OPEN_EXISTING); openCount + 1. A handle still held is closed
  // first. A stored name longer than 259 characters fails with ERROR_FILENAME_EXCED_RANGE.
  int open() override;
  // Closes the handle; openCount - 1 on success.
  int close() override;
  int flush() override;
  int write(const void* data, int length, int* done) override;
  // Reading at the end gives done 0 and 0.
  int read(void* buffer, int length, int* done) override;
  int seek(int64_t position) override;
  int seekRelative(int64_t offset) override;
  // Position = file size + offset.
  int seekEnd(int64_t offset) override;
  // -1 on failure.
  int64_t getSize() override;
  // Ends the file at the position.
  int truncate() override;
  // -1 on failure.
  int64_t tell() override;
  int isEnd() override;
  int isOpen() override;

  // setFile with the four values, then open.
  virtual int openFile(const char* name, DWORD access, DWORD shareMode, int disposition);
  // The size of the named file by a directory search, -1 when there is none; the stream's own
  // state is not used.
  virtual int64_t getFileSize(const char* name);
  // Stores the four values; 0.
  virtual int setFile(const char* name, DWORD access, DWORD shareMode, int disposition);
  // Stores the name and opens it for reading and writing, shared for reading: append 1 keeps
  // the contents and moves to the end, otherwise the file is emptied. A name longer than 259
  // characters fails with ERROR_FILENAME_EXCED_RANGE and keeps no handle.
  virtual int openWrite(const char* name, int append);

 private:
  // Stores name; false (and the last error set) when it is longer than 259 characters.
  bool storeName(const char* name);
  int openHandle(DWORD creation);
  void dropHandle();
  int seekFrom(int64_t distance, DWORD method);

  char fileName[MAX_PATH] = {};
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD shareMode = FILE_SHARE_READ;
  int disposition = 2;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Set when the stored name did not fit fileName: opening it must fail rather than open the
  // cut name, which is a different file.
  bool nameTooLong = false;
};
