/*
 * Wraps one Win32 file handle in calls that return 0 or an error code, and reports sizes and
 * positions in 64 bits, with -1 for failure. setFile stores a name and modes for a later open,
 * while openWrite opens at once with modes of its own; both ways of opening first close the handle
 * held before. openCount rises with a successful open and falls with a successful close, and
 * isOpen returns it.
 */
#include "foundation/win32filestream.h"

#include <cstring>

namespace {

// A failed call that left no error code gives -1, so a failure does not come back as 0.
int lastError() {
  DWORD error = GetLastError();
  return error == NO_ERROR ? -1 : static_cast<int>(error);
}

}  // namespace

Win32FileStream::~Win32FileStream() {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

// A name of 259 characters fits. A longer one is cut to that and flagged, and both ways of opening
// refuse a flagged name, so the cut one is never opened.
bool Win32FileStream::storeName(const char* name) {
  size_t length = std::strlen(name);
  nameTooLong = length > MAX_PATH - 1;
  if (nameTooLong) length = MAX_PATH - 1;
  std::memcpy(fileName, name, length);
  fileName[length] = '\0';
  if (nameTooLong) SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return !nameTooLong;
}

void Win32FileStream::dropHandle() {
  if (handle == INVALID_HANDLE_VALUE) return;
  if (CloseHandle(handle)) --openCount;
  handle = INVALID_HANDLE_VALUE;
}

int Win32FileStream::openHandle(DWORD creation) {
  // Closed first so that reopening the same file cannot clash with this stream's own share mode; a
  // failed open therefore leaves no file.
  dropHandle();
  if (nameTooLong) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return ERROR_FILENAME_EXCED_RANGE;
  }
  handle = CreateFileA(fileName, access, shareMode, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  ++openCount;
  return 0;
}

int Win32FileStream::open() {
  // 2 keeps an existing file or creates one, 3 starts with an empty file, and other values need
  // the file to exist.
  DWORD creation = disposition == 2 ? OPEN_ALWAYS : disposition == 3 ? CREATE_ALWAYS : OPEN_EXISTING;
  return openHandle(creation);
}

int Win32FileStream::close() {
  if (!CloseHandle(handle)) {
    handle = INVALID_HANDLE_VALUE;
    return lastError();
  }
  handle = INVALID_HANDLE_VALUE;
  --openCount;
  return 0;
}

int Win32FileStream::flush() { return FlushFileBuffers(handle) ? 0 : lastError(); }

int Win32FileStream::write(const void* data, int length, int* done) {
  DWORD written = 0;
  BOOL ok = WriteFile(handle, data, static_cast<DWORD>(length < 0 ? 0 : length), &written, nullptr);
  if (done) *done = static_cast<int>(written);
  return ok ? 0 : lastError();
}

int Win32FileStream::read(void* buffer, int length, int* done) {
  DWORD got = 0;
  // At the end of the file this succeeds with 0 bytes, so the caller learns of it from done, not
  // from the result.
  BOOL ok = ReadFile(handle, buffer, static_cast<DWORD>(length < 0 ? 0 : length), &got, nullptr);
  if (done) *done = static_cast<int>(got);
  return ok ? 0 : lastError();
}

int Win32FileStream::seekFrom(int64_t distance, DWORD method) {
  // 5368709120 splits into high 1 and low 0x40000000; a negative distance keeps its sign in high,
  // so -10 gives -1.
  LONG high = static_cast<LONG>(distance >> 32);
  DWORD low = SetFilePointer(handle, static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
  // 0xFFFFFFFF is also the low half of valid positions such as 4294967295, so the error code has
  // to decide.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return lastError();
  return 0;
}

int Win32FileStream::seek(int64_t position) { return seekFrom(position, FILE_BEGIN); }
int Win32FileStream::seekRelative(int64_t offset) { return seekFrom(offset, FILE_CURRENT); }
int Win32FileStream::seekEnd(int64_t offset) { return seekFrom(offset, FILE_END); }

int64_t Win32FileStream::getSize() {
  DWORD high = 0;
  DWORD low = GetFileSize(handle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

int Win32FileStream::truncate() { return SetEndOfFile(handle) ? 0 : lastError(); }

int64_t Win32FileStream::tell() {
  LONG high = 0;
  DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low);
}

// If both calls fail, -1 >= -1 gives 1.
int Win32FileStream::isEnd() { return tell() >= getSize(); }
int Win32FileStream::isOpen() { return openCount; }

int Win32FileStream::openFile(const char* name, DWORD newAccess, DWORD newShareMode, int newDisposition) {
  setFile(name, newAccess, newShareMode, newDisposition);
  return open();
}

// Asks the directory, so the file is not opened and the stream's state stays untouched; with a
// wildcard the first match counts.
int64_t Win32FileStream::getFileSize(const char* name) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(name, &data);
  if (search == INVALID_HANDLE_VALUE) return -1;
  FindClose(search);
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

int Win32FileStream::setFile(const char* name, DWORD newAccess, DWORD newShareMode, int newDisposition) {
  storeName(name);
  access = newAccess;
  shareMode = newShareMode;
  disposition = newDisposition;
  return 0;
}

int Win32FileStream::openWrite(const char* name, int append) {
  storeName(name);
  dropHandle();
  if (nameTooLong) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return ERROR_FILENAME_EXCED_RANGE;
  }
  handle = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       append == 1 ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  LONG high = 0;
  if (append == 1 && SetFilePointer(handle, 0, &high, FILE_END) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    // Saved before CloseHandle can change the last error; openCount has not been raised yet.
    int error = lastError();
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    return error;
  }
  ++openCount;
  return 0;
}
