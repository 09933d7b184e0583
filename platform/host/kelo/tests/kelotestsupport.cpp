/*
 * Runs the program under test as a child process and hands back its exit status and output.
 * Starting and finishing are separate steps, so a test can time or disturb a running child in
 * between. The two share only the StartedProgram record, which holds the pid and the two files
 * that receive the output. Those files have fixed names, so a folder serves one run at a time, and
 * finishing removes them.
 */
#include "kelotestsupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace kelotest {

std::string writeFile(const std::string &path, const std::string &text) {
  // The temporary stream closes at the end of this statement, so the text is on file before a
  // program is started to read it.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::vector<std::string> entries(const TempFolder &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

StartedProgram startProgram(const std::vector<std::string> &args, const TempFolder &folder,
                            const std::map<std::string, std::string> &environment, const ProgramLimits &limits) {
  StartedProgram program;
  program.outFile = folder / ".program-out";
  program.errFile = folder / ".program-err";
  const std::string &outFile = program.outFile, &errFile = program.errFile;
  std::vector<std::string> argStrings = {KELO_PROGRAM};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers lead into argStrings, which must not grow or change from here until exec.
  for (std::string &arg : argStrings)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> variables = {{"KELO_DRIVE_ROOT", folder / ".drives"},
                                                  {"KELO_HOST_DIR", folder / ".host"}};
  for (const auto &[name, value] : environment)
    variables[name] = value;
  std::vector<std::string> envStrings;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // An inherited variable that is set again below is dropped, so no name appears twice. The
    // caller's values have already replaced the two defaults above.
    if (!variables.count(entry.substr(0, entry.find('='))))
      envStrings.push_back(entry);
  }
  for (const auto &[name, value] : variables)
    envStrings.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (std::string &entry : envStrings)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Everything the child needs is made before the fork: between fork and exec it calls only
  // what is safe in a copy of a process with threads.
  const std::string &workFolder = folder.path();
  const struct rlimit fileSize = {static_cast<rlim_t>(limits.fileSize), static_cast<rlim_t>(limits.fileSize)};
  const struct rlimit openFiles = {static_cast<rlim_t>(limits.openFiles), static_cast<rlim_t>(limits.openFiles)};
  const pid_t pid = fork();
  if (pid == 0) {
    // Both files are opened before chdir, so a relative folder path still resolves from the
    // parent's directory. The dup2 copies stay open across exec, while these originals close and
    // take no descriptors from the program's limit.
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
        chdir(workFolder.c_str()) != 0)
      _exit(127);
    if (limits.closedOutput)
      close(STDOUT_FILENO);
    if (limits.fileSize >= 0) {
      // A write past the limit then fails as on a full disk, instead of ending the program.
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        _exit(127);
    }
    if (limits.openFiles >= 0 && setrlimit(RLIMIT_NOFILE, &openFiles) != 0)
      _exit(127);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when exec fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // When fork fails, pid stays -1, and finishProgram then reports status -1 with no wait.
  if (pid > 0)
    program.pid = pid;
  return program;
}

ProgramRun finishProgram(const StartedProgram &program) {
  ProgramRun run;
  if (program.pid > 0) {
    int status = 0;
    waitpid(program.pid, &status, 0);
    // An exit code passes through as it is; an end by signal 9 gives 128 + 9 = 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.out = readFile(program.outFile);
  run.err = readFile(program.errFile);
  std::filesystem::remove(program.outFile);
  std::filesystem::remove(program.errFile);
  return run;
}

double secondsUntilEnd(const StartedProgram &program, double limit) {
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0.0;
  while (seconds < limit) {
    // The zeroed si_pid tells the cases apart: with WNOHANG it stays 0 while the child runs.
    // WNOWAIT leaves an ended child for waitpid in finishProgram.
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

ProgramRun runProgram(const std::vector<std::string> &args, const TempFolder &folder,
                      const std::map<std::string, std::string> &environment, const ProgramLimits &limits) {
  return finishProgram(startProgram(args, folder, environment, limits));
}

std::string testPluginFolder() { return KELO_TEST_PLUGIN_FOLDER; }

} // namespace kelotest
