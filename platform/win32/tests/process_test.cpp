/*
 * Starts real child programs and checks their command lines, process handles, named events and the
 * process list. The fixture switches record-only mode off, since no child would run otherwise, and
 * gives each test a temporary folder as its drive root. Children report back through files and
 * events, so a test waits for the child before it reads what the child wrote.
 */
#include <windows.h>

#include "testing/childprogram.h"
#include "testing/tempfolder.h"
#include "wincommandline.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, so a child that wrote nothing fails the
// comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LineCase {
  std::string line;
  std::vector<std::string> words;
};

TEST(CommandLine, SplitsByThePlatformsRulesAndJoinsBack) {
  // Backslashes are special only before a quote: two of them there give one backslash and the
  // quote still opens a quoted part, one makes the quote literal, and a\\b keeps both. Inside
  // quotes a doubled quote stands for one.
  const LineCase cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"\"c:\\my dir\\prog.exe\" -x", {"c:\\my dir\\prog.exe", "-x"}},
      {"  prog\t\"a b\"  c", {"prog", "a b", "c"}},
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
      {"prog a\\\"b", {"prog", "a\"b"}},
      {"prog a\\\\b", {"prog", "a\\\\b"}},
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},
      {"prog \"\"", {"prog", ""}},
      {"c:\\dir\\prog.exe \"-uninstall=c:\\a b\\log\"", {"c:\\dir\\prog.exe", "-uninstall=c:\\a b\\log"}},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(kwin32::splitCommandLine(c.line), c.words) << c.line;
    // Joining need not restore the original blanks or quotes, so the joined line is split again
    // and the words are compared.
    EXPECT_EQ(kwin32::splitCommandLine(kwin32::joinCommandLine(c.words)), c.words) << c.line;
  }
  EXPECT_EQ(kwin32::joinCommandLine({"prog", "a b", "q\"", "t\\"}), "prog \"a b\" \"q\\\"\" t\\");
}

class Processes : public ::testing::Test {
 protected:
  void SetUp() override { kwin32::setProcessStartsRecordOnly(false); }
  TempFolder folder{"processes"};
  // Declared after the folder because its initializer uses the folder's path.
  ScopedDriveRoot root{folder.path()};
};

TEST_F(Processes, AStartedProgramGetsItsWordsItsLineAndItsFolder) {
  std::string out = folder / "line.txt";
  // The two blanks before the last word would not survive splitting and joining, so an exact match
  // shows that the child sees the line as it was passed.
  std::string line = "\"" + std::string(KELO_TEST_CHILD) + "\" line \"" + out + "\"  \"a \\\"quoted\\\" word\"";
  STARTUPINFOA startup{};
  PROCESS_INFORMATION information{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.path().c_str(), &startup,
                             &information));
  EXPECT_EQ(WaitForSingleObject(information.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  EXPECT_EQ(readFile(out), line);

  // Not started through CreateProcessA: the child joins its own words.
  const char* argv[] = {KELO_TEST_CHILD, "line", out.c_str(), "two words", nullptr};
  // With _P_WAIT the call returns the child's exit code, so the output can be read at once.
  EXPECT_EQ(_spawnv(_P_WAIT, KELO_TEST_CHILD, argv), 0);
  EXPECT_EQ(readFile(out), std::string(KELO_TEST_CHILD) + " line " + out + " \"two words\"");

  char missing[] = "c:\\no\\such\\program.exe";
  EXPECT_FALSE(CreateProcessA(nullptr, missing, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const char* none[] = {"none", nullptr};
  EXPECT_EQ(_spawnv(_P_NOWAIT, "/no/such/program", none), -1);
  // A start that fails is recorded too.
  EXPECT_EQ(kwin32::hooks::processes().back().application, "/no/such/program");
}

TEST_F(Processes, AProcessHandleIsSignalledWhenTheProgramEnds) {
  const char* argv[] = {"child", "sleep", "300", nullptr};
  // With _P_NOWAIT the result is a process handle, or -1 on failure, which is why it is compared
  // with -1 and not with null.
  HANDLE process = reinterpret_cast<HANDLE>(_spawnv(_P_NOWAIT, KELO_TEST_CHILD, argv));
  ASSERT_NE(process, reinterpret_cast<HANDLE>(-1));
  // A timeout of 0 only polls, and the child must still be asleep at this point.
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(process, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(CloseHandle(process));
}

TEST_F(Processes, NamedEventsAreSharedWithChildProcesses) {
  EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE, "KeloTestEvent"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "KeloTestEvent");
  ASSERT_NE(event, nullptr);
  // Creating an event under a name in use still returns a valid handle. Only the last error tells
  // that the event existed, and a signal set through one handle reaches a wait on the other.
  HANDLE again = CreateEventA(nullptr, FALSE, FALSE, "KeloTestEvent");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  SetEvent(again);
  // Auto-reset: one wait takes the signal.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  std::string out = folder / "out.txt";
  const char* argv[] = {"child", "signal", "200", out.c_str(), "KeloTestEvent", nullptr};
  HANDLE child = reinterpret_cast<HANDLE>(_spawnv(_P_NOWAIT, KELO_TEST_CHILD, argv));
  ASSERT_NE(child, reinterpret_cast<HANDLE>(-1));
  // This short wait must run out before the child signals; the longer one then takes the signal.
  EXPECT_EQ(WaitForSingleObject(event, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(event, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(child, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(child);
  CloseHandle(again);
  CloseHandle(event);
  // The last handle's close ends the event.
  EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE, "KeloTestEvent"), nullptr);
}

TEST_F(Processes, TheProcessListNamesEachProgram) {
  // The count below must be exactly 1, so the child runs under a name that other processes do not
  // share.
  const UniqueChildProgram program(KELO_TEST_CHILD);
  const char* argv[] = {"child", "sleep", "3000", nullptr};
  HANDLE child = reinterpret_cast<HANDLE>(_spawnv(_P_NOWAIT, program.path().c_str(), argv));
  ASSERT_NE(child, reinterpret_cast<HANDLE>(-1));
  const std::string wanted = program.name();
  // 4096 identifiers of 4 bytes are 16 KiB, which static storage keeps off the stack.
  static DWORD identifiers[4096];
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcesses(identifiers, sizeof identifiers, &needed));
  int found = 0;
  // EnumProcesses reports bytes, not entries, hence the division.
  for (DWORD i = 0; i < needed / sizeof(DWORD); ++i) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, identifiers[i]);
    // A listed process may have ended or may refuse to be opened, so a null handle is skipped and
    // is no failure.
    if (!process) continue;
    HMODULE module = nullptr;
    DWORD moduleBytes = 0;
    char name[512];
    ASSERT_TRUE(EnumProcessModules(process, &module, sizeof module, &moduleBytes));
    if (GetModuleBaseNameA(process, module, name, sizeof name) > 0 && wanted == name) ++found;
    CloseHandle(process);
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
  WaitForSingleObject(child, 10000);
  CloseHandle(child);
}

}  // namespace
