// Windows paths on POSIX. A drive path "X:\a\b" or "X:/a/b" maps to "$KELO_DRIVE_ROOT/x/a/b"
// (default root "~/.kelo/drives"); backslashes become slashes in every path, so a POSIX path
// passes unchanged. Every file function of this layer maps its names through here.
// Not part of <windows.h>: include it where a mapped name is needed.
#pragma once

#include <string>

namespace kwin32 {

// The user's home folder: $HOME when set and not empty, else the one the user database names
// (a service or a cron job may run without HOME), else /tmp.
std::string homeFolder();

// The root of the drive folders, without a trailing separator; read from the environment at
// every call.
std::string driveRoot();

// The POSIX name for a Windows or POSIX path; an empty text for null.
std::string mapPath(const char* path);

// As mapPath, and creates the drive's folder (as a drive's root always exists on Windows).
std::string mapPathForUse(const char* path);

// True for "X:" followed by anything: a path that names a drive.
bool isDrivePath(const char* path);

// True when path names something inside a drive folder once "." and ".." are taken as written: a
// drive path that does not climb out of its drive, or a POSIX path below the drive root.
bool isInsideDrives(const char* path);

}  // namespace kwin32
