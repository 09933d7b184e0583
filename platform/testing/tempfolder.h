// Scratch space for tests: a fresh folder that is removed with its contents, and the drive root
// of the win32 layer pointed somewhere for one test's lifetime.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <stdlib.h>

// A new folder under /tmp named after the prefix; removed, contents and all, on destruction.
class TempFolder {
public:
  explicit TempFolder(const std::string &prefix) {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot create a temporary folder for " + prefix);
    path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::string &path() const { return path_; }
  // The path of an entry of the folder.
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Sets KELO_DRIVE_ROOT and puts back the previous value (or its absence) on destruction.
class ScopedDriveRoot {
public:
  explicit ScopedDriveRoot(const std::string &root) {
    if (const char *old = std::getenv("KELO_DRIVE_ROOT")) old_ = old;
    setenv("KELO_DRIVE_ROOT", root.c_str(), 1);
  }
  ~ScopedDriveRoot() {
    if (old_)
      setenv("KELO_DRIVE_ROOT", old_->c_str(), 1);
    else
      unsetenv("KELO_DRIVE_ROOT");
  }
  ScopedDriveRoot(const ScopedDriveRoot &) = delete;
  ScopedDriveRoot &operator=(const ScopedDriveRoot &) = delete;

private:
  std::optional<std::string> old_;
};
