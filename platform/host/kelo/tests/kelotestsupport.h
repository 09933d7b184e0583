// Helpers of the kelo program's tests: files in scratch folders, and runs of the program itself.
#pragma once

#include "testing/tempfolder.h"

#include <map>
#include <string>
#include <vector>

namespace kelotest {

// Writes text to the file at path and answers the path.
std::string writeFile(const std::string &path, const std::string &text);
// The contents of a file; empty when it cannot be read.
std::string readFile(const std::string &path);
// The names of the folder's entries, sorted.
std::vector<std::string> entries(const TempFolder &folder);

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A started run of the program, its output going to files in its folder.
struct StartedProgram {
  int pid = -1;
  std::string outFile;
  std::string errFile;
};

// Limits the system sets for a run.
struct ProgramLimits {
  // The largest file, in bytes, that the program may write (its output files included); a write
  // beyond fails with EFBIG. -1: no limit.
  long long fileSize = -1;
  // The program starts with its standard output closed (`>&-`); out stays empty.
  bool closedOutput = false;
  // The most descriptors the program may hold open (the standard three included). -1: no limit.
  long long openFiles = -1;
};

// Starts the kelo program with args (no shell involved) in folder, with the extra environment
// variables given. The host's drive and settings folders lie in folder, so nothing is written
// elsewhere.
StartedProgram startProgram(const std::vector<std::string> &args, const TempFolder &folder,
                            const std::map<std::string, std::string> &environment = {},
                            const ProgramLimits &limits = {});
// Waits for a started program to end and answers its exit status (128 + the signal when a
// signal ended it) and output.
ProgramRun finishProgram(const StartedProgram &program);
// The seconds until a started program ends, at most limit. It stays to be collected by
// finishProgram.
double secondsUntilEnd(const StartedProgram &program, double limit);
// Starts the program and waits for it.
ProgramRun runProgram(const std::vector<std::string> &args, const TempFolder &folder,
                      const std::map<std::string, std::string> &environment = {},
                      const ProgramLimits &limits = {});

// The folder of the test plug-ins (the test renderer).
std::string testPluginFolder();

} // namespace kelotest
