/*
 * Maps Windows names to POSIX names by rewriting text; only mapPathForUse touches the file system,
 * to create a drive's folder. Drive paths are placed below driveRoot(), which falls back on
 * homeFolder(). The checks build on mapPath as well, so they judge the same name that a file call
 * would use.
 */
#include "winpath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace kwin32 {

namespace {

// For "/a/b/c" makes "/a", "/a/b" and "/a/b/c"; the search starts at 1 to pass over the leading
// slash. A folder that exists is no failure, and any other error ends the work silently.
void makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/tmp";
}

std::string driveRoot() {
  std::string root;
  if (const char* value = std::getenv("KELO_DRIVE_ROOT"); value != nullptr && *value != '\0')
    root = value;
  else
    root = homeFolder() + "/.kelo/drives";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

bool isDrivePath(const char* path) {
  return path != nullptr && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Compares component by component, so root "/r" does not match "/rx". With that root "X:\a" is
// inside, while "X:\a\..\..\y" becomes "/r/y", which has nothing below the drive's folder.
// Symbolic links are not followed.
bool isInsideDrives(const char* path) {
  if (path == nullptr) return false;
  const std::filesystem::path root = std::filesystem::path(driveRoot()).lexically_normal();
  const std::filesystem::path named = std::filesystem::path(mapPath(path)).lexically_normal();
  auto part = named.begin();
  for (const std::filesystem::path& rootPart : root) {
    if (part == named.end() || *part != rootPart) return false;
    ++part;
  }
  // The drive letter's folder below the root, and something in it.
  return part != named.end() && ++part != named.end() && !part->empty();
}

std::string mapPath(const char* path) {
  if (path == nullptr) return std::string();
  std::string mapped;
  const char* rest = path;
  if (isDrivePath(path)) {
    mapped = driveRoot() + '/' + static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    rest = path + 2;
    // "X:a" gets a slash and maps like "X:\a"; "X:" alone stays without one.
    if (*rest != '\0' && *rest != '/' && *rest != '\\') mapped += '/';
  }
  for (; *rest != '\0'; ++rest) mapped += *rest == '\\' ? '/' : *rest;
  return mapped;
}

std::string mapPathForUse(const char* path) {
  if (isDrivePath(path)) {
    // The first two characters, "X:", map to the drive's folder itself.
    std::string drive = mapPath(std::string(path, 2).c_str());
    struct stat info;
    if (stat(drive.c_str(), &info) != 0) makeFolders(drive);
  }
  return mapPath(path);
}

}  // namespace kwin32
