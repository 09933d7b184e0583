// A copy of a test's child program under a name that no other process on the machine has, so a
// test that looks running programs up by name sees only its own, while other test programs run
// the original at the same time.
#pragma once

#include "testing/tempfolder.h"

#include <unistd.h>

#include <filesystem>
#include <string>

class UniqueChildProgram {
public:
  explicit UniqueChildProgram(const std::string &program)
      : path_(folder_ / ("kelochild" + std::to_string(getpid()))) {
    std::filesystem::copy_file(program, path_, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
  }

  const std::string &path() const { return path_; }
  std::string name() const { return path_.substr(path_.find_last_of('/') + 1); }

private:
  TempFolder folder_{"kelochild"};
  std::string path_;
};
