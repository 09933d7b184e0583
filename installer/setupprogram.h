// The installer program's road from its command line to its exit code: the program-wide
// settings, then the install from a package (appended to the program or named by bin) or the
// uninstall: relaunched from copies (uninstall), then the real uninstall of the journal copy
// (uninstallFile).
#pragma once

#include "installer/commandline.h"

#include <cstdint>
#include <string>

class ConsoleWizard;
class LogSink;
class WinInstallEngine;
class WizardWindow;

class SetupProgram {
 public:
  // Exit codes of the install.
  static constexpr int installDone = 0;
  static constexpr int installFailed = 1;
  static constexpr int installCancelled = 2;

  struct Settings {
    int gui = 1;
    int debug = 0;
    int quiet = 0;
    // Empty when not given.
    std::string configFile;
    const char* bin = nullptr;
    const char* uninstall = nullptr;
    const char* uninstallApp = nullptr;
    const char* uninstallFile = nullptr;
  };

  // The wizards and the main log live for the whole process.
  SetupProgram(WizardWindow& window, ConsoleWizard& console, LogSink& mainLog)
      : window(window), console(console), mainLog(mainLog) {}

  // Reads the settings from the process's command line.
  static Settings readSettings(const CommandLine& options);
  // Runs the program: packageOffset is the word the package writer put at the program's marker.
  // The exit code: installDone only for a finished installation without errors, installCancelled
  // after a cancel, installFailed otherwise (no package, a failed run, errors kept or undone).
  int main(const char* commandLine, uint32_t packageOffset);
  // The command line that starts the program copy on the journal copy: the program copy in
  // double quotes, then -uninstallFile and -uninstallApp with their values in double quotes (the
  // escape byte before each double quote a value holds); " -gui=0" follows when gui is 0.
  static std::string relaunchCommandLine(const std::string& programCopy, const std::string& journalCopy,
                                         const char* uninstallApp, int gui);

 private:
  int install(const Settings& settings, uint32_t packageOffset);
  // Copies the journal named by uninstall and the program into a new private folder of the
  // temporary folder and starts the program copy there on the copies: 0 when it started, -1
  // (after signalling the uninstall's end) when a path, a copy or the start failed.
  int relaunch(const Settings& settings);
  // Uninstalls the journal copy named by uninstallFile: 0, or -1 when the journal could not be
  // opened, the run or the driver failed, the run was cancelled or left unfinished, or the
  // finished uninstall's entry was not deleted.
  int realUninstall(const Settings& settings);
  // Runs the opened engine with the wizard the settings choose: the run's result.
  int runEngine(const Settings& settings, WinInstallEngine& engine);

  WizardWindow& window;
  ConsoleWizard& console;
  LogSink& mainLog;
  // Hands out the option values for the whole run.
  CommandLine options;
};
