// Shared by the installer's tests: a scratch folder that is also the drive root, and whole-file
// reads and writes.
#pragma once

#include "testing/tempfolder.h"

#include <fstream>
#include <iterator>
#include <string>

class InstallerScratch {
 public:
  explicit InstallerScratch(const std::string& prefix) : temp(prefix), root(temp.path() + "/drives") {}

  // The POSIX path of an entry of the scratch folder.
  std::string path(const std::string& name) const { return temp / name; }
  // Where a drive path of the win32 layer lands, "c:\\a" → <root>/c/a.
  std::string drivePath(const std::string& rest) const { return temp.path() + "/drives/" + rest; }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

 private:
  TempFolder temp;
  ScopedDriveRoot root;
};
