#include "installer/setupprogram.h"

#include "installer/consolewizard.h"
#include "installer/installutils.h"
#include "installer/logsink.h"
#include "installer/wininstallengine.h"
#include "installer/wizardwindow.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// The byte before a double quote that belongs to a quoted value.
constexpr unsigned char kEscapeByte = 0xAC;
// The longest program path the program takes.
constexpr DWORD kMaxProgramPath = 255;
constexpr size_t kMaxRelaunchLine = 511;

// value between double quotes, the escape byte put before each double quote it holds.
std::string quotedValue(const char* value) {
  std::string quoted = "\"";
  for (const char* p = value; *p; ++p) {
    if (*p == '"') quoted.push_back(static_cast<char>(kEscapeByte));
    quoted.push_back(*p);
  }
  return quoted + "\"";
}

// Sets the named event when some process waits on it; nothing when none exists.
void signalEvent(const char* name) {
  HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
  if (!event) return;
  SetEvent(event);
  CloseHandle(event);
}

}  // namespace

SetupProgram::Settings SetupProgram::readSettings(const CommandLine& options) {
  Settings settings;
  options.getInt("debug", &settings.debug);
  options.getInt("quiet", &settings.quiet);
  options.getInt("gui", &settings.gui);
  const char* configFile = nullptr;
  if (options.getString("configFile", &configFile)) settings.configFile = configFile;
  options.getString("bin", &settings.bin);
  options.getString("uninstall", &settings.uninstall);
  options.getString("uninstallApp", &settings.uninstallApp);
  options.getString("uninstallFile", &settings.uninstallFile);
  return settings;
}

int SetupProgram::main(const char* commandLine, uint32_t packageOffset) {
  options.parseCommandLine(commandLine, kEscapeByte);
  const Settings settings = readSettings(options);
  if (settings.debug) mainLog.openFile("c:/wininstaller.log.txt", 0);
  mainLog.writeLine("Installation started");
  mainLog.writeLine("Getting module handle");
  GetModuleHandleA(nullptr);
  mainLog.writeLine("Loading riched20.dll");
  LoadLibraryA("riched20.dll");
  if (settings.uninstall) return relaunch(settings);
  if (settings.uninstallFile) return realUninstall(settings);
  return install(settings, packageOffset);
}

int SetupProgram::install(const Settings& settings, uint32_t packageOffset) {
  WinInstallEngine::Settings engineSettings;
  engineSettings.configFile = settings.configFile;
  engineSettings.gui = settings.gui != 0;
  WinInstallEngine engine(engineSettings);
  int result;
  if (settings.bin) {
    result = engine.open(settings.bin, 0, 0);
  } else {
    char path[kMaxProgramPath + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (length == 0 || length >= sizeof(path)) {
      mainLog.writeLine("Failed to obtain module file name");
      result = -1;
    } else {
      logPrintf(mainLog, "Initializing with file=\"%s\", offset=%i", path, static_cast<int>(packageOffset));
      result = engine.open(path, packageOffset, 0);
    }
  }
  if (result == 0) {
    if (settings.gui) mainLog.writeLine("Running installation");
    result = runEngine(settings, engine);
  }
  logPrintf(mainLog, "Installation finished (res=%i)", result);
  int exitCode = installFailed;
  if (engine.isCancelled())
    exitCode = installCancelled;
  else if (result == 0 && engine.isFinished() && engine.getDriverResult() == 0)
    exitCode = installDone;
  engine.close();
  return exitCode;
}

int SetupProgram::runEngine(const Settings& settings, WinInstallEngine& engine) {
  int result;
  if (settings.gui) {
    window.setEngine(&engine);
    result = engine.run(&window, &mainLog);
  } else {
    console.setEngine(&engine);
    console.setQuiet(settings.quiet != 0);
    result = engine.run(&console, &mainLog);
  }
  window.setEngine(nullptr);
  console.setEngine(nullptr);
  return result;
}

int SetupProgram::relaunch(const Settings& settings) {
  mainLog.writeLine("Uninstalling");
  char program[kMaxProgramPath + 1] = {};
  char temp[kMaxProgramPath + 1] = {};
  const DWORD programLength = GetModuleFileNameA(nullptr, program, sizeof(program));
  const DWORD tempLength = GetTempPathA(sizeof(temp), temp);
  bool started = false;
  if (programLength > 0 && programLength < sizeof(program) && tempLength > 0 && tempLength < sizeof(temp)) {
    // A private folder of an unpredictable name, made here and now: the copies cannot be planted.
    std::string folder = std::string(temp) + "keloXXXXXX";
    if (mkdtemp(folder.data())) {
      const std::string journalCopy = folder + "\\kelouninst.log";
      const std::string programCopy = folder + "\\kelouninst.dll";
      // started is set last: a failure below leaves these to be removed.
      struct Cleanup {
        const bool& keep;
        const std::string& folder;
        const std::string& journal;
        const std::string& program;
        ~Cleanup() {
          if (keep) return;
          DeleteFileA(journal.c_str());
          DeleteFileA(program.c_str());
          RemoveDirectoryA(folder.c_str());
        }
      } cleanup{started, folder, journalCopy, programCopy};
      std::string line = relaunchCommandLine(programCopy, journalCopy, settings.uninstallApp, settings.gui);
      if (programCopy.size() <= kMaxProgramPath && journalCopy.size() <= kMaxProgramPath &&
          programCopy.find('"') == std::string::npos && line.size() <= kMaxRelaunchLine &&
          CopyFileA(settings.uninstall, journalCopy.c_str(), FALSE) && CopyFileA(program, programCopy.c_str(), FALSE)) {
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                                 &process);
        if (started) {
          CloseHandle(process.hThread);
          CloseHandle(process.hProcess);
        }
      }
    }
  }
  if (started) return 0;
  logPrintf(mainLog, "Failed to start the uninstaller copy (error %lu)", static_cast<unsigned long>(GetLastError()));
  signalEvent("KeloUninstallerEnd");
  return -1;
}

std::string SetupProgram::relaunchCommandLine(const std::string& programCopy, const std::string& journalCopy,
                                              const char* uninstallApp, int gui) {
  std::string line = "\"" + programCopy + "\" -uninstallFile=" + quotedValue(journalCopy.c_str()) +
                     " -uninstallApp=" + quotedValue(uninstallApp ? uninstallApp : "");
  if (!gui) line += " -gui=0";
  return line;
}

int SetupProgram::realUninstall(const Settings& settings) {
  mainLog.writeLine("Real uninstall");
  signalEvent("KeloUninstallerStart");
  WinInstallEngine::Settings engineSettings;
  engineSettings.gui = settings.gui != 0;
  WinInstallEngine engine(engineSettings);
  int result = engine.open(settings.uninstallFile, 0, 1);
  if (result == 0) result = runEngine(settings, engine);
  // The run's result does not tell of the driver's errors.
  if (result == 0 && engine.getDriverResult() != 0) result = -1;
  char journal[512];
  const bool journalKept = engine.getInstallLogFile(journal, sizeof(journal)) != 0 || pathExists(journal);
  const bool ended = !engine.isCancelled() && engine.isFinished();
  engine.close();
  // A cancelled or unfinished run uninstalled nothing, and a failed one kept its journal to run
  // again: the entry stays and the run does not pass for a success. One that deleted the journal
  // and failed after it (a folder it made still holds the user's files) has nothing left to run
  // again: its entry would start an uninstaller that is gone.
  if (!ended || (result != 0 && journalKept) || !WinInstallEngine::deleteUninstallEntry(settings.uninstallApp))
    result = -1;
  // Without a single entry to remove the uninstall cannot end cleanly.
  if (!WinInstallEngine::isUninstallEntryName(settings.uninstallApp)) result = -1;
  if (!settings.debug) DeleteFileA(settings.uninstallFile);
  signalEvent("KeloUninstallerEnd");
  return result == 0 ? 0 : -1;
}
