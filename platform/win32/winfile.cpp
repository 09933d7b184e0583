/*
 * Carries out the Win32 file, search and folder calls with POSIX ones. A name is checked by
 * usableName and mapped to a host path; a failing call turns errno into the last error. Open files
 * and searches are objects behind handles, and each call looks its object up again by handle and
 * type. ReadFile and WriteFile share the checks in transferFile, both pointer calls share
 * movePointer, and MoveFileExA falls back to copyOver between file systems. errno has to be used
 * or saved before another system call can overwrite it.
 */
#include "winfile.h"

#include "winerror.h"
#include "winobject.h"
#include "winpath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Owns the descriptor and closes it with the last shared_ptr, so a call still holding the file can
// finish even if its handle is removed meanwhile. The two flags keep the access asked for at
// opening.
class File : public kwin32::Object {
 public:
  File(int descriptor, bool canRead, bool canWrite) : fd(descriptor), canRead(canRead), canWrite(canWrite) {}
  ~File() override { close(fd); }
  const int fd;
  const bool canRead;
  const bool canWrite;
};

struct FoundEntry {
  std::string name;
  struct stat info;
};

// The full result of a search, collected by FindFirstFileA; next is the index of the entry that
// FindNextFileA hands out.
class Search : public kwin32::Object {
 public:
  std::vector<FoundEntry> entries;
  size_t next = 0;
};

// A name a call can use: false with the last error set for a missing, empty or too long one.
bool usableName(LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // MAX_PATH includes the terminator, so a name of exactly MAX_PATH characters is already too
  // long.
  if (std::strlen(name) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

// "a/b" gives "a", "/x" gives "/", and a name without a slash gives "." for the current folder.
std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The platform tells a missing file (its folder exists) from a missing folder.
void setErrorFromErrno(int error, const std::string& path) {
  // ENOENT stands for both cases, so the parent folder is looked up to tell them apart. error is a
  // copy, which the stat in isFolder cannot change.
  if (error == ENOENT && !isFolder(parentOf(path)))
    SetLastError(ERROR_PATH_NOT_FOUND);
  else
    kwin32::setLastErrorFromErrno(error);
}

std::shared_ptr<File> fileOf(HANDLE handle) {
  auto file = kwin32::lookupHandleAs<File>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// False with ERROR_ACCESS_DENIED when the file was not opened for the access a call needs.
bool permits(const File& file, const bool File::*access) {
  // access is a pointer to member, so one check serves both &File::canRead and &File::canWrite.
  if (!(file.*access)) SetLastError(ERROR_ACCESS_DENIED);
  return file.*access;
}

// The file of a ReadFile or WriteFile call, or null with the last error set: the handle is
// checked first, then the arguments, then the access.
std::shared_ptr<File> transferFile(HANDLE handle, const void* buffer, DWORD count, LPDWORD done,
                                   LPOVERLAPPED overlapped, const bool File::*access) {
  // Cleared before the checks, so a refused call reports 0 bytes.
  if (done) *done = 0;
  auto file = fileOf(handle);
  if (!file) return nullptr;
  // Overlapped transfers are refused, which makes the count pointer mandatory. A null buffer is
  // accepted only for 0 bytes.
  if (overlapped != nullptr || (done == nullptr) || (buffer == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return permits(*file, access) ? file : nullptr;
}

// Writes until all is written or a write fails; the count written, with errno set when short.
size_t writeFully(int fd, const char* data, size_t size) {
  size_t total = 0;
  while (total < size) {
    ssize_t put = write(fd, data + total, size - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of 0 bytes sets no errno, yet callers read errno after a short count, so one is
      // supplied here.
      if (put == 0) errno = ENOSPC;
      break;
    }
    total += static_cast<size_t>(put);
  }
  return total;
}

int openRetrying(const char* path, int flags) {
  int fd;
  // O_CLOEXEC keeps the descriptor out of programs started later. The mode matters only when a
  // file is created, and the umask reduces it.
  do fd = open(path, flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens an existing file, or else creates it; `existed` tells which happened.
int openOrCreate(const char* path, int flags, bool* existed) {
  // O_CREAT alone would not tell whether the file was there. If another process creates the file
  // between the two attempts, the second one fails with EEXIST and the loop opens that file
  // instead.
  for (;;) {
    int fd = openRetrying(path, flags);
    if (fd >= 0 || errno != ENOENT) {
      *existed = true;
      return fd;
    }
    // O_EXCL makes success proof that the file is new; a new file is empty, so O_TRUNC is not
    // needed.
    fd = openRetrying(path, (flags & ~O_TRUNC) | O_CREAT | O_EXCL);
    if (fd >= 0 || errno != EEXIST) {
      *existed = false;
      return fd;
    }
  }
}

bool matchesFrom(const char* pattern, const char* name) {
  for (;; ++pattern, ++name) {
    // Tries the rest of the pattern against every tail of the name, the empty one included, and
    // always returns from this loop. The test stands before the one for the end of the name so
    // that "abc*" matches "abc".
    if (*pattern == '*') {
      for (const char* rest = name;; ++rest) {
        if (matchesFrom(pattern + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    // A leftover ".*" also matches a name that has ended, so "*.*" finds "README": the star takes
    // the whole name and ".*" remains.
    if (*name == '\0') return *pattern == '\0' || std::strcmp(pattern, ".*") == 0;
    if (*pattern == '\0') return false;
    if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) != std::tolower(static_cast<unsigned char>(*name)))
      return false;
  }
}

FILETIME fileTimeOf(const timespec& time) {
  // 100-nanosecond intervals since 1601-01-01.
  constexpr ULONGLONG epochDifference = 11644473600ULL;
  // One second and 250 nanoseconds after the start of 1970 become 116444736010000002 ticks; the
  // remainder below 100 nanoseconds is dropped.
  ULONGLONG ticks = (static_cast<ULONGLONG>(time.tv_sec) + epochDifference) * 10000000ULL +
                    static_cast<ULONGLONG>(time.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

DWORD attributesOf(const struct stat& info) {
  DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  // Read-only means that nobody may write: mode 0444 has the attribute, 0644 does not.
  // FILE_ATTRIBUTE_NORMAL is given only when no other attribute applies.
  if ((info.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// The name is copied without a length check here, so entries must have names shorter than
// MAX_PATH; FindFirstFileA ensures that on both of its ways.
void fillFindData(const FoundEntry& entry, LPWIN32_FIND_DATAA data) {
  *data = WIN32_FIND_DATAA{};
  bool folder = S_ISDIR(entry.info.st_mode);
  data->dwFileAttributes = attributesOf(entry.info);
  // struct stat has no creation time here, so the modification time is given for it.
  data->ftCreationTime = fileTimeOf(entry.info.st_mtim);
  data->ftLastAccessTime = fileTimeOf(entry.info.st_atim);
  data->ftLastWriteTime = fileTimeOf(entry.info.st_mtim);
  ULONGLONG size = folder ? 0 : static_cast<ULONGLONG>(entry.info.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  std::memcpy(data->cFileName, entry.name.c_str(), entry.name.size() + 1);
}

// Comparing in upper case puts '_' behind the letters; lower case would put it before them. Names
// differing only in case count as equal and may come in either order.
bool lessIgnoringCase(const FoundEntry& a, const FoundEntry& b) {
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

// The share mode, the security attributes and the template handle are ignored. Failure is
// INVALID_HANDLE_VALUE, not null.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flagsAndAttributes,
                   HANDLE) {
  if (!usableName(name)) return INVALID_HANDLE_VALUE;
  const bool canRead = (access & GENERIC_READ) != 0;
  const bool canWrite = (access & GENERIC_WRITE) != 0;
  // Access without read or write still opens the file with O_RDONLY, but both flags stay false:
  // its size can be asked for, while ReadFile is denied.
  int flags = canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  std::string path = kwin32::mapPathForUse(name);
  bool existed = true;
  int fd;
  switch (disposition) {
    case CREATE_NEW:
      fd = openRetrying(path.c_str(), flags | O_CREAT | O_EXCL);
      if (fd < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      existed = false;
      break;
    case CREATE_ALWAYS: fd = openOrCreate(path.c_str(), flags | O_TRUNC, &existed); break;
    case OPEN_ALWAYS: fd = openOrCreate(path.c_str(), flags, &existed); break;
    case OPEN_EXISTING: fd = openRetrying(path.c_str(), flags); break;
    case TRUNCATE_EXISTING:
      if (!canWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      fd = openRetrying(path.c_str(), flags | O_TRUNC);
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if (fd < 0) {
    setErrorFromErrno(errno, path);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  // Opening a folder with O_RDONLY succeeds on the host, so folders are turned away after the open
  // unless the caller passed the backup flag and wants no write access.
  const bool folderAllowed = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0 && !canWrite;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && !folderAllowed) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // From here the File object closes the descriptor; the failure paths above have to do it
  // themselves.
  HANDLE handle = kwin32::insertHandle(std::make_shared<File>(fd, canRead, canWrite));
  // The last error is set on success too: for these two dispositions it tells the caller whether
  // the file was already there.
  bool reportsExisting = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return handle;
}

// Reads on until count bytes are there or the file ends. Asking for 100 bytes with 30 left gives
// TRUE and 30; at the end of the file it gives TRUE and 0.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
  auto file = transferFile(handle, buffer, count, done, overlapped, &File::canRead);
  if (!file) return FALSE;
  DWORD total = 0;
  while (total < count) {
    ssize_t got = read(file->fd, static_cast<char*>(buffer) + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    // The bytes read before the failure are still reported in *done.
    if (got < 0) {
      *done = total;
      kwin32::setLastErrorFromErrno(errno);
      return FALSE;
    }
    if (got == 0) break;
    total += static_cast<DWORD>(got);
  }
  *done = total;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID data, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
  auto file = transferFile(handle, data, count, done, overlapped, &File::canWrite);
  if (!file) return FALSE;
  *done = static_cast<DWORD>(writeFully(file->fd, static_cast<const char*>(data), count));
  // After a short count errno comes from writeFully, and nothing has run since that could change
  // it.
  if (*done == count) return TRUE;
  kwin32::setLastErrorFromErrno(errno);
  return FALSE;
}

namespace {

// Moves the file position; false with the last error set on failure.
bool movePointer(const File& file, LONGLONG distance, DWORD method, LONGLONG* position) {
  LONGLONG base;
  switch (method) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = lseek(file.fd, 0, SEEK_CUR); break;
    case FILE_END: {
      struct stat info;
      base = fstat(file.fd, &info) == 0 ? static_cast<LONGLONG>(info.st_size) : -1;
      break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
  // Both lseek and the fstat branch report failure as -1, and errno still belongs to that call.
  if (base < 0) {
    kwin32::setLastErrorFromErrno(errno);
    return false;
  }
  LONGLONG target = base + distance;
  // Caught before lseek to give the error its own code: position 10 moved by -20 would be -10. A
  // target behind the end is allowed and does not lengthen the file by itself.
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  if (lseek(file.fd, target, SEEK_SET) < 0) {
    kwin32::setLastErrorFromErrno(errno);
    return false;
  }
  *position = target;
  return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG high, DWORD method) {
  auto file = fileOf(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  // With high, distance is only the lower half and must not be sign-extended: high 1 and distance
  // -1 make 0x1FFFFFFFF. Without it, distance is a signed 32-bit number.
  LONGLONG move = high ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*high)) << 32) |
                                               static_cast<DWORD>(distance))
                       : static_cast<LONGLONG>(distance);
  if (high == nullptr) {
    // The result must fit the 32-bit return value: check before moving.
    LONGLONG probe;
    // movePointer really moves the file position, so the old one is kept here and restored when
    // the new one does not fit.
    LONGLONG saved = lseek(file->fd, 0, SEEK_CUR);
    if (!movePointer(*file, move, method, &probe)) return INVALID_SET_FILE_POINTER;
    if (probe >= static_cast<LONGLONG>(INVALID_SET_FILE_POINTER)) {
      lseek(file->fd, saved, SEEK_SET);
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(probe);
  }
  LONGLONG position;
  if (!movePointer(*file, move, method, &position)) return INVALID_SET_FILE_POINTER;
  *high = static_cast<LONG>(position >> 32);
  // The lower half of a valid position can equal INVALID_SET_FILE_POINTER, as with 0x1FFFFFFFF;
  // NO_ERROR lets the caller tell that from a failure.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  auto file = fileOf(handle);
  if (!file) return FALSE;
  LONGLONG position;
  if (!movePointer(*file, distance.QuadPart, method, &position)) return FALSE;
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

namespace {

bool sizeOf(HANDLE handle, LONGLONG* size) {
  auto file = fileOf(handle);
  if (!file) return false;
  struct stat info;
  if (fstat(file->fd, &info) != 0) {
    kwin32::setLastErrorFromErrno(errno);
    return false;
  }
  *size = static_cast<LONGLONG>(info.st_size);
  return true;
}

}  // namespace

DWORD GetFileSize(HANDLE handle, LPDWORD high) {
  LONGLONG size;
  if (!sizeOf(handle, &size)) return INVALID_FILE_SIZE;
  if (high) *high = static_cast<DWORD>(static_cast<ULONGLONG>(size) >> 32);
  // A size whose lower half is 0xFFFFFFFF looks like INVALID_FILE_SIZE, so success has to clear
  // the last error.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  LONGLONG value;
  if (!sizeOf(handle, &value)) return FALSE;
  size->QuadPart = value;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
  auto file = fileOf(handle);
  if (!file || !permits(*file, &File::canWrite)) return FALSE;
  // The file is cut or extended to the current position, which itself stays where it is; bytes
  // added by extending read as zero.
  off_t position = lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd, position) != 0) {
    kwin32::setLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = fileOf(handle);
  if (!file || !permits(*file, &File::canWrite)) return FALSE;
  if (fsync(file->fd) != 0) {
    kwin32::setLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (!usableName(pattern)) return INVALID_HANDLE_VALUE;
  std::string path = kwin32::mapPathForUse(pattern);
  size_t slash = path.find_last_of('/');
  std::string folder = parentOf(path);
  std::string namePattern = slash == std::string::npos ? path : path.substr(slash + 1);
  auto search = std::make_shared<Search>();
  // A name without wildcards is looked up, as the system's directory index does, rather than
  // searched for among every entry; only a name in other letter case needs the search.
  FoundEntry exact{namePattern, {}};
  if (!namePattern.empty() && namePattern.find_first_of("*?") == std::string::npos && namePattern.size() < MAX_PATH &&
      stat(path.c_str(), &exact.info) == 0) {
    search->entries.push_back(std::move(exact));
    fillFindData(search->entries[0], data);
    search->next = 1;
    return kwin32::insertHandle(search);
  }
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) {
    // A part of the path that is a file, not a folder, counts as a missing path too.
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : kwin32::errnoToWin32(errno));
    return INVALID_HANDLE_VALUE;
  }
  // A path ending in a slash has no name to look for. Its folder must still open, and the call
  // then ends with ERROR_FILE_NOT_FOUND.
  if (!namePattern.empty()) {
    while (const dirent* entry = readdir(directory)) {
      if (std::strlen(entry->d_name) >= MAX_PATH || !matchesFrom(namePattern.c_str(), entry->d_name)) continue;
      FoundEntry found{entry->d_name, {}};
      std::string full = folder + '/' + entry->d_name;
      // stat follows links; lstat is the second try, so a link whose target is gone is still
      // listed. An entry that vanished since readdir fails both and is left out.
      if (stat(full.c_str(), &found.info) != 0 && lstat(full.c_str(), &found.info) != 0) continue;
      search->entries.push_back(std::move(found));
    }
  }
  closedir(directory);
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // readdir gives no useful order, so sorting makes the sequence the same from run to run.
  std::sort(search->entries.begin(), search->entries.end(), lessIgnoringCase);
  fillFindData(search->entries[0], data);
  search->next = 1;
  return kwin32::insertHandle(search);
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  auto search = kwin32::lookupHandleAs<Search>(handle);
  if (!search) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (search->next >= search->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // Data comes from the list made by FindFirstFileA: a file deleted or changed since then is still
  // reported as it was.
  fillFindData(search->entries[search->next++], data);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  // The type is checked first, so that passing a file's handle here fails and does not remove it.
  if (!kwin32::lookupHandleAs<Search>(handle) || !kwin32::removeHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  if (!usableName(name)) return FALSE;
  std::string path = kwin32::mapPathForUse(name);
  if (unlink(path.c_str()) != 0) {
    setErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
  if (!usableName(existing) || !usableName(target)) return FALSE;
  const std::string from = kwin32::mapPath(existing);
  const std::string to = kwin32::mapPathForUse(target);
  std::error_code error;
  // With none, copy_file reports an existing target as file_exists, which becomes
  // ERROR_FILE_EXISTS below.
  const auto options = failIfExists ? std::filesystem::copy_options::none : std::filesystem::copy_options::overwrite_existing;
  if (!std::filesystem::copy_file(from, to, options, error)) {
    if (error == std::errc::file_exists) {
      SetLastError(ERROR_FILE_EXISTS);
    } else {
      // EIO is the fallback for a copy that failed without an error code, since 0 would not
      // describe a failure.
      setErrorFromErrno(error.value() ? error.value() : EIO, from);
    }
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR name) {
  if (!usableName(name)) return FALSE;
  std::string path = kwin32::mapPath(name);
  // rmdir removes only an empty folder.
  if (rmdir(path.c_str()) != 0) {
    setErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
  if (!usableName(name)) return FALSE;
  std::string path = kwin32::mapPathForUse(name);
  if (mkdir(path.c_str(), 0777) != 0) {
    // For mkdir, ENOENT means that a parent folder is missing, so no lookup is needed to choose
    // the error.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : kwin32::errnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR name) {
  if (!usableName(name)) return INVALID_FILE_ATTRIBUTES;
  std::string path = kwin32::mapPath(name);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    setErrorFromErrno(errno, path);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributesOf(info);
}

namespace {

// Copies source into a new file beside target and renames it over target; errno on failure.
bool copyOver(const std::string& source, const std::string& target) {
  int in = openRetrying(source.c_str(), O_RDONLY);
  if (in < 0) return false;
  // Lying in the target's folder, the temporary file shares its file system, so the final rename
  // can replace the target in one step. Until then an existing target stays untouched.
  const std::string temporary = target + ".kelomove";
  int out = openRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  // A move keeps the file's permissions, from one file system to another too.
  struct stat sourceInfo;
  // Set explicitly because the umask limits the mode given to open, and a leftover temporary file
  // would keep its old one.
  bool ok = out >= 0 && fstat(in, &sourceInfo) == 0 && fchmod(out, sourceInfo.st_mode & 07777) == 0;
  char buffer[0x10000];
  for (ssize_t got; ok && (got = read(in, buffer, sizeof(buffer))) != 0;) {
    if (got < 0) {
      // An interrupted read leaves ok true and is tried again; any other error ends the loop with
      // errno intact.
      ok = errno == EINTR;
      continue;
    }
    ok = writeFully(out, buffer, static_cast<size_t>(got)) == static_cast<size_t>(got);
  }
  // Saved now because close and unlink may overwrite errno; the caller gets it back at the end.
  int error = ok ? 0 : errno;
  close(in);
  // close can be the first to report a failed write, so it is checked before the rename. ok is
  // tested last so that the descriptor is closed in any case.
  if (out >= 0 && close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    errno = error;
  }
  return ok;
}

}  // namespace

BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags) {
  if (!usableName(existingName) || !usableName(newName)) return FALSE;
  std::string source = kwin32::mapPathForUse(existingName);
  std::string target = kwin32::mapPathForUse(newName);
  struct stat info;
  // lstat looks at a link itself, so a link with a missing target can be moved too. Checking here
  // also ties a missing source to the source path, not the target's.
  if (lstat(source.c_str(), &info) != 0) {
    setErrorFromErrno(errno, source);
    return FALSE;
  }
  // rename replaces an existing file without asking, so the caller's wish has to be checked
  // beforehand.
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && lstat(target.c_str(), &info) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (rename(source.c_str(), target.c_str()) == 0) return TRUE;
  // Only EXDEV, a target on another file system, leads on to the copy.
  if (errno != EXDEV) {
    setErrorFromErrno(errno, target);
    return FALSE;
  }
  if (!(flags & MOVEFILE_COPY_ALLOWED)) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
  }
  if (!copyOver(source, target)) {
    setErrorFromErrno(errno, target);
    return FALSE;
  }
  // The source goes only after the target is complete; a failed copy leaves it in place.
  unlink(source.c_str());
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information) {
  auto file = kwin32::lookupHandleAs<File>(handle);
  struct stat info;
  if (!file || information == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (fstat(file->fd, &info) != 0) {
    kwin32::setLastErrorFromErrno(errno);
    return FALSE;
  }
  *information = {};
  information->dwFileAttributes = attributesOf(info);
  // Folds a 64-bit device number into 32 bits: 0x0000000100000002 gives 3.
  information->dwVolumeSerialNumber = static_cast<DWORD>(info.st_dev ^ (static_cast<uint64_t>(info.st_dev) >> 32));
  information->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
  information->nFileSizeLow = static_cast<DWORD>(info.st_size);
  information->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
  // The inode number, split into halves; together with the volume number it lets callers see that
  // two handles mean the same file.
  information->nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_ino) >> 32);
  information->nFileIndexLow = static_cast<DWORD>(info.st_ino);
  return TRUE;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::string folder = "/tmp";
  if (const char* value = std::getenv("TMPDIR"); value != nullptr && *value != '\0') folder = value;
  // A full path, as on Windows: names made in it stay valid for a program started in another
  // current folder (the uninstaller's copy).
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(folder, error);
  if (!error) folder = full.string();
  if (folder.back() != '/') folder += '/';
  // Too small a buffer returns the size needed with the terminator, success the length without it:
  // for "/tmp/" that is 6 and 5. A null buffer only asks for the size.
  if (folder.size() + 1 > size || buffer == nullptr) return static_cast<DWORD>(folder.size() + 1);
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return static_cast<DWORD>(folder.size());
}
