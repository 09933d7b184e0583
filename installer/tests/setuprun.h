// Runs of the kelo-setup program as users and the system start it, with the drive root, the
// registry file and the temporary folder in a scratch folder, and what they leave behind.
#pragma once

#include "installer/registrytext.h"

#include "drivertestsupport.h"

#include <windows.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kSetup = KELO_SETUP_PROGRAM;
inline constexpr const char* kUninstallEntry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelo";

// Every file and folder under the drive root and every registry key and value.
struct MachineState {
  std::map<std::string, std::string> tree;
  std::vector<std::string> registry;
  bool operator==(const MachineState&) const = default;
};

inline void PrintTo(const MachineState& state, std::ostream* out) {
  for (const auto& [name, contents] : state.tree) *out << "\n  " << name << ": " << contents.substr(0, 40);
  for (const std::string& line : state.registry) *out << "\n  " << line;
}

class SetupRun {
 public:
  explicit SetupRun(const std::string& prefix) : scratch(prefix) {}

  // Runs program with the arguments, input as its standard input, stop (when given) as
  // KELO_SETUP_STOP and folder (when given) as its current folder: its exit status; its standard
  // output and error in output.
  int run(const std::string& program, const std::string& arguments, const std::string& input = "",
          const std::string& stop = "", const std::string& folder = "") {
    const std::string in = scratch.path("stdin.txt");
    InstallerScratch::writeFile(in, input);
    const std::string command = (folder.empty() ? "" : "cd '" + folder + "' && ") +
                                (stop.empty() ? "" : "KELO_SETUP_STOP='" + stop + "' ") + "'" + program + "' " +
                                arguments + " <'" + in + "' >'" + scratch.path("stdout.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    output = InstallerScratch::readFile(scratch.path("stdout.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  }

  // Starts the registered UninstallString the way the system does, with " -gui=0" as a newer
  // installation without a window adds, and waits for the uninstaller to signal its end:
  // whether it started and ended in time.
  bool runUninstallString() {
    std::string command;
    if (!readRegistryText(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString", 512, &command, nullptr)) return false;
    command += " -gui=0";
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, "KeloUninstallerEnd");
    ResetEvent(ended);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    bool done = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    if (done) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      done = WaitForSingleObject(ended, 20000) == WAIT_OBJECT_0;
    }
    CloseHandle(ended);
    return done;
  }

  // The registry file's lines, sorted: the keys and values whatever order they were written in.
  std::vector<std::string> registry() const {
    std::vector<std::string> lines;
    std::stringstream stream(InstallerScratch::readFile(scratch.drivePath("registry")));
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  MachineState state() const { return {scratch.tree(), registry()}; }

  static bool keyExists(const std::string& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
  }

  DriverScratch scratch;
  std::string output;
};
