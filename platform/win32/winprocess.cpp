/*
 * Starts programs through posix_spawn, shows each as a waitable object behind a handle, and logs
 * starts and shell opens for the hooks to read. CreateProcessA and _spawnv both record the start
 * first, then either call spawn or, in record-only mode, hand out an object that is already
 * signalled. A detached thread for each child reaps it and signals its object under waitMutex(),
 * while processMutex() guards only the two logs. The command line travels to the child in an
 * environment variable, which GetCommandLineA reads back. ShellExecuteA works out and records a
 * command but starts nothing.
 */
#include "winprocess.h"

#include "wincommandline.h"
#include "winerror.h"
#include "winfile.h"
#include "winhooks.h"
#include "winobject.h"
#include "winpath.h"
#include "winregistry.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

// The variable through which a child learns the line it was started with.
constexpr const char* commandLineVariable = "KELO_COMMAND_LINE";

// Atomic because starts read it without holding processMutex().
std::atomic<bool> recordOnly{false};

std::mutex& processMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Callers hold processMutex() while they use the list. It is never destroyed, so it can still be
// used while the program exits.
std::vector<kwin32::hooks::ProcessRecord>& started() {
  static auto* list = new std::vector<kwin32::hooks::ProcessRecord>;
  return *list;
}

std::vector<kwin32::hooks::ShellOpenRecord>& opened() {
  static auto* list = new std::vector<kwin32::hooks::ShellOpenRecord>;
  return *list;
}

std::string textOf(LPCSTR text) { return text ? text : ""; }

// A started program; signalled once it has ended. A thread of its own reaps it, so no ended
// child stays behind whether or not a handle is kept.
class Process : public kwin32::Waitable {
 public:
  bool isSignalled() const override { return ended; }
  // Guarded by waitMutex(), like exitCode, which means something only once this is true.
  bool ended = false;
  int exitCode = 0;
};

// Takes the place of a process in record-only mode. It has no acquire of its own, so it stays
// signalled and every wait on it ends at once.
class Signalled : public kwin32::Waitable {
 public:
  bool isSignalled() const override { return true; }
};

void record(const std::string& application, const std::string& line, DWORD flags, const std::string& folder) {
  std::lock_guard<std::mutex> lock(processMutex());
  started().push_back({application, line, flags, folder});
}

// Starts program with words as its arguments and line as what its GetCommandLineA answers:
// the child, or null with errno set.
std::shared_ptr<Process> spawn(const std::string& program, const std::vector<std::string>& words, const std::string& line,
                               const std::string& folder) {
  if (words.empty() || program.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  std::vector<char*> argv;
  // These pointers lead into words, which therefore has to stay unchanged until the spawn call
  // returns.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  // Leaves out the entry this process inherited, so the child finds only its own; 18 is the length
  // of the text compared, with its equals sign.
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (std::strncmp(*variable, "KELO_COMMAND_LINE=", 18) != 0) environment.emplace_back(*variable);
  environment.push_back(std::string(commandLineVariable) + "=" + line);
  // Collected only once environment is complete, because a vector that grows moves its strings and
  // would leave earlier pointers stale.
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  std::string path = kwin32::mapPath(program.c_str());
  // A bare name such as "ls" is searched for in PATH; a name with a slash after mapping is used as
  // it stands.
  bool search = path.find('/') == std::string::npos;
  int error = search ? posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data())
                     : posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // posix_spawn returns its error instead of setting errno, and the callers read errno.
    errno = error;
    return nullptr;
  }
  auto process = std::make_shared<Process>();
  // The thread holds its own reference, so the object lives until the child has ended even if
  // every handle is closed before.
  std::thread([process, pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(kwin32::waitMutex());
    // An exit with 3 gives 3; an end by signal 9 gives 137. Set ahead of ended and under the
    // mutex, so a waiter that sees the end also sees the code.
    process->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    process->ended = true;
    process->notifyWaiters();
  }).detach();
  return process;
}

// The default value of a key of HKEY_CLASSES_ROOT; empty when there is none.
std::string classesValue(const std::string& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return "";
  std::string value;
  DWORD size = 0;
  // The first query has no buffer and only learns the size. The second fills the text, which is
  // then cut at its first null, so a stored terminator does not end up in the string.
  if (RegQueryValueExA(opened, nullptr, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    value.resize(size);
    if (RegQueryValueExA(opened, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(value.data()), &size) == ERROR_SUCCESS)
      value.resize(std::strlen(value.c_str()));
    else
      value.clear();
  }
  RegCloseKey(opened);
  return value;
}

// An address's scheme ("http" of "http://x"), at least two letters so that a drive is none.
std::string schemeOf(const std::string& file) {
  size_t colon = file.find(':');
  // "C:\x" has its colon at 1 and so gives no scheme. In "a/b:c" the slash is refused by the loop
  // below.
  if (colon == std::string::npos || colon < 2) return "";
  for (size_t i = 0; i < colon; ++i)
    if (!std::isalnum(static_cast<unsigned char>(file[i])) && file[i] != '+' && file[i] != '-' && file[i] != '.') return "";
  return file.substr(0, colon);
}

// The command that opens file, or the SE_ERR_ code that tells why there is none.
int openCommand(const std::string& file, std::string* command) {
  // An address uses its scheme as the class and skips the test for an existing file; a file gets
  // its class from its extension.
  std::string fileClass = schemeOf(file);
  if (fileClass.empty()) {
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) return SE_ERR_FNF;
    size_t dot = file.find_last_of('.');
    size_t separator = file.find_last_of("/\\");
    // A dot ahead of the last separator belongs to a folder: "/a.b/readme" has no extension.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return SE_ERR_NOASSOC;
    fileClass = classesValue(file.substr(dot));
    if (fileClass.empty()) return SE_ERR_NOASSOC;
  }
  std::string pattern = classesValue(fileClass + "\\shell\\open\\command");
  if (pattern.empty()) return SE_ERR_NOASSOC;
  std::string argument = file.find_first_of(" \t") != std::string::npos ? "\"" + file + "\"" : file;
  // Quotes are added only where the pattern has none: for the file "a b.txt", both view %1 and
  // view "%1" become view "a b.txt". Stepping past the replacement keeps a "%1" within the file's
  // name from being replaced in turn.
  for (size_t at = pattern.find("%1"); at != std::string::npos; at = pattern.find("%1", at)) {
    bool quoted = at > 0 && pattern[at - 1] == '"';
    const std::string& replacement = quoted ? file : argument;
    pattern.replace(at, 2, replacement);
    at += replacement.size();
  }
  *command = pattern;
  return 0;
}

}  // namespace

namespace kwin32 {

// Affects later starts only; children already running are still reaped and signalled.
void setProcessStartsRecordOnly(bool value) { recordOnly = value; }

}  // namespace kwin32

namespace kwin32::hooks {

// Returns a copy made under the lock, so the caller can go through it while other threads start
// programs.
std::vector<ProcessRecord> processes() {
  std::lock_guard<std::mutex> lock(processMutex());
  return started();
}

std::vector<ShellOpenRecord> shellOpens() {
  std::lock_guard<std::mutex> lock(processMutex());
  return opened();
}

void clearProcesses() {
  std::lock_guard<std::mutex> lock(processMutex());
  started().clear();
  opened().clear();
}

}  // namespace kwin32::hooks

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID, LPCSTR currentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION information) {
  if (application == nullptr && commandLine == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Recorded before the attempt, so a start that fails is in the log too.
  record(textOf(application), textOf(commandLine), creationFlags, textOf(currentDirectory));
  std::shared_ptr<kwin32::Waitable> process;
  if (recordOnly) {
    process = std::make_shared<Signalled>();
  } else {
    std::string line = commandLine != nullptr ? commandLine : "\"" + textOf(application) + "\"";
    std::vector<std::string> words = kwin32::splitCommandLine(line);
    // The application decides what runs, but the first word of the line stays the child's argv[0].
    // Without an application, "tool -v" runs tool with the words "tool" and "-v".
    std::string program = application != nullptr ? application : words.empty() ? "" : words[0];
    std::string folder = currentDirectory != nullptr ? kwin32::mapPath(currentDirectory) : "";
    process = spawn(program, words, line, folder);
    if (!process) {
      kwin32::setLastErrorFromErrno(errno);
      return FALSE;
    }
  }
  if (information) {
    // Two handles to one object: a wait on either ends with the process, and each has to be closed
    // by itself.
    information->hProcess = kwin32::insertHandle(process);
    information->hThread = kwin32::insertHandle(process);
    information->dwProcessId = information->dwThreadId = 0;
  }
  return TRUE;
}

LPSTR GetCommandLineA() {
  // Built once, at the first call. Later calls return the same buffer, so a change the caller
  // makes to the text remains visible.
  static std::string line = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> words;
    // Each argument ends in a null byte, so an empty argument shows up as two nulls in a row and
    // is kept as an empty word.
    for (size_t start = 0; start < bytes.size();) {
      size_t end = bytes.find('\0', start);
      if (end == std::string::npos) end = bytes.size();
      words.push_back(bytes.substr(start, end - start));
      start = end + 1;
    }
    // The variable is trusted only when it describes these very arguments: a program started
    // from a shell by a child inherits its parent's.
    const char* given = std::getenv(commandLineVariable);
    // The original text is preferred because joining the words again may quote them differently.
    if (given != nullptr && kwin32::splitCommandLine(given) == words) return std::string(given);
    return kwin32::joinCommandLine(words);
  }();
  return line.data();
}

intptr_t _spawnv(int mode, const char* path, const char* const* argv) {
  if (path == nullptr || argv == nullptr || (mode != _P_WAIT && mode != _P_NOWAIT)) {
    errno = EINVAL;
    return -1;
  }
  std::vector<std::string> words;
  for (const char* const* word = argv; *word != nullptr; ++word) words.emplace_back(*word);
  std::string line = kwin32::joinCommandLine(words);
  record(path, line, 0, "");
  // In record-only mode a waiting call answers exit code 0, and a non-waiting one a handle that is
  // already signalled.
  if (recordOnly) return mode == _P_WAIT ? 0 : reinterpret_cast<intptr_t>(kwin32::insertHandle(std::make_shared<Signalled>()));
  auto process = spawn(path, words, line, "");
  // errno still holds what spawn set.
  if (!process) return -1;
  if (mode == _P_NOWAIT) return reinterpret_cast<intptr_t>(kwin32::insertHandle(process));
  std::vector<std::shared_ptr<kwin32::Waitable>> objects{process};
  kwin32::waitFor(objects, false, INFINITE);
  // exitCode is written by the reaping thread under this mutex, so it is read under it as well.
  std::lock_guard<std::mutex> lock(kwin32::waitMutex());
  return process->exitCode;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, INT) {
  std::string command;
  // Results above 32 mean success to callers of ShellExecuteA. A verb other than "open" keeps this
  // value and is recorded with an empty command.
  int result = 33;
  if (textOf(verb) == "open") {
    int error = openCommand(textOf(file), &command);
    if (error != 0) result = error;
  }
  // Taken only after the lookup, so registry and file access do not hold up other users of the
  // logs. Failed lookups are recorded too.
  std::lock_guard<std::mutex> lock(processMutex());
  opened().push_back({textOf(verb), textOf(file), textOf(parameters), command});
  return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(result));
}

int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int count, LPWSTR wide, int wideMax) {
  if (text == nullptr || count == 0 || count < -1 || wideMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminating null is counted and copied, so "abc" gives 4. With an explicit count
  // no null is added.
  size_t length = count == -1 ? std::strlen(text) + 1 : static_cast<size_t>(count);
  // Asks only for the size needed; wide is not touched and may be null.
  if (wideMax == 0) return static_cast<int>(length);
  if (length > static_cast<size_t>(wideMax)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Each byte becomes one wide character, whatever the code page. The cast to unsigned char keeps
  // 0xE9 at 0x00E9 where char is signed.
  for (size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return static_cast<int>(length);
}
