#include "kelotestsupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace kelotest {

std::string writeFile(const std::string &path, const std::string &text) {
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
                            const std::map<std::string, std::string> &environment) {
  StartedProgram program;
  program.outFile = folder / ".program-out";
  program.errFile = folder / ".program-err";
  const std::string &outFile = program.outFile, &errFile = program.errFile;
  std::vector<std::string> argStrings = {KELO_PROGRAM};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char *> argv;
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
    if (!variables.count(entry.substr(0, entry.find('='))))
      envStrings.push_back(entry);
  }
  for (const auto &[name, value] : variables)
    envStrings.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (std::string &entry : envStrings)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
    program.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  return program;
}

ProgramRun finishProgram(const StartedProgram &program) {
  ProgramRun run;
  if (program.pid > 0) {
    int status = 0;
    waitpid(program.pid, &status, 0);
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
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

ProgramRun runProgram(const std::vector<std::string> &args, const TempFolder &folder,
                      const std::map<std::string, std::string> &environment) {
  return finishProgram(startProgram(args, folder, environment));
}

std::string testPluginFolder() { return KELO_TEST_PLUGIN_FOLDER; }

} // namespace kelotest
