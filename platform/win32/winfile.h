// Files and directory searches over POSIX files. Names go through the drive mapping (winpath.h);
// names of MAX_PATH characters or more fail with ERROR_FILENAME_EXCED_RANGE, as the platform's
// ANSI functions do. Share modes are accepted and not enforced.
#pragma once

#include "winsync.h"
#include "wintypes.h"

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_WRITE_THROUGH 0x80000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Asynchronous transfers are not supported: the OVERLAPPED argument must be null.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

// INVALID_HANDLE_VALUE on failure. CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with
// the last error ERROR_ALREADY_EXISTS (else 0); CREATE_NEW on one fails with ERROR_FILE_EXISTS;
// a missing file gives ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND; a folder
// opens only with FILE_FLAG_BACKUP_SEMANTICS and no write access (else ERROR_ACCESS_DENIED).
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Reading at the end succeeds with 0 bytes read.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
// With `high` null the distance is a signed 32-bit value and the result must fit 32 bits; with
// it, the distance is high:low and the new high part is stored back. INVALID_SET_FILE_POINTER
// with a last error on failure (ERROR_NEGATIVE_SEEK before the start); on success the last error
// is NO_ERROR, so a low part of 0xFFFFFFFF can be told from a failure.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
// INVALID_FILE_SIZE with a last error on failure; NO_ERROR on success.
DWORD GetFileSize(HANDLE file, LPDWORD high);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
// Cuts or extends the file to the current position.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);

// Patterns: '*' and '?' in the last part of the name, compared without regard to case; "x.*"
// also matches "x". Entries come sorted by name ignoring case, "." and ".." included when they
// match. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND
// when the folder does not exist.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE search);

BOOL DeleteFileA(LPCSTR name);
// Copies the file's bytes and permissions; an existing target is replaced unless
// failIfExists (then FALSE, ERROR_FILE_EXISTS).
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);
// Removes an empty folder; a folder with entries fails with ERROR_DIR_NOT_EMPTY.
BOOL RemoveDirectoryA(LPCSTR name);
// FALSE with ERROR_ALREADY_EXISTS when the name exists, ERROR_PATH_NOT_FOUND without its parent.
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES attributes);
// The attributes of a file or folder (FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY, else
// FILE_ATTRIBUTE_NORMAL); INVALID_FILE_ATTRIBUTES with the last error as CreateFileA sets it when
// the name does not exist.
DWORD GetFileAttributesA(LPCSTR name);

typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// Attributes, size and links of an open file or folder; its volume and index come from the
// device and inode, so two handles name the same file exactly when they are equal.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

// The folder for temporary files with a trailing separator: TMPDIR (a relative one made full
// against the current folder), or "/tmp/". Answers its
// length, or the size needed (terminator included) when size is too small; 0 on failure.
DWORD GetTempPathA(DWORD size, LPSTR buffer);

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002

// Moves a file. With MOVEFILE_REPLACE_EXISTING an existing target is replaced atomically (readers
// see the old file or the new one, never a mix); without it an existing target fails with
// ERROR_ALREADY_EXISTS. Across file systems it fails with ERROR_NOT_SAME_DEVICE unless
// MOVEFILE_COPY_ALLOWED is given: the contents are then copied beside the target, renamed over
// it and the source is deleted.
BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags);
