/*
 * Exercises the registry calls on a registry that is kept in a file named registry in the drive
 * root. The fixture gives each test a temporary folder for that root, so keys do not carry over
 * between tests. Keys are reached through open handles, relative to a root or to another open key,
 * and names are compared without case. The later tests look at saving: a save that cannot finish,
 * the remains of an interrupted one, and several processes writing at once.
 */
#include <windows.h>

#include "testing/tempfolder.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class Registry : public ::testing::Test {
 protected:
  TempFolder folder{"registry"};
  ScopedDriveRoot root{folder.path()};
};

TEST_F(Registry, SeededValuesAreReadThroughOpenKeysAndKeptInTheFile) {
  // An empty value name means the default value of the key.
  kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, ".htm", "", "htmlfile");
  // The tab, the quotes and the backslash at the end must come back unchanged.
  kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", "", "viewer.exe\t\"%1\"\\");
  kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Kelo", "Path", "c:\\kelo");

  HKEY parent = nullptr;
  // This key was never set by itself. It exists because a key below it was created, and it is
  // found despite the different case.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "HTMLFILE\\shell", 0, KEY_READ, &parent), ERROR_SUCCESS);
  HKEY command = nullptr;
  ASSERT_EQ(RegOpenKeyExA(parent, "open\\command", 0, KEY_QUERY_VALUE, &command), ERROR_SUCCESS);
  char text[64];
  DWORD size = sizeof text;
  DWORD type = 0;
  // A null name asks for the default value. The size goes in as the room available and comes out
  // as the bytes stored, terminator included.
  ASSERT_EQ(RegQueryValueExA(command, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "viewer.exe\t\"%1\"\\");
  EXPECT_EQ(size, std::strlen(text) + 1);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The shell key has no default value of its own.
  EXPECT_EQ(RegQueryValueExA(parent, "", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(command), ERROR_SUCCESS);
  // A handle that has been closed is recognised and refused, not closed twice.
  EXPECT_EQ(RegCloseKey(command), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);

  // The other root keeps its own keys.
  HKEY machine = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ".htm", 0, KEY_READ, &machine), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\kelo", 0, KEY_READ, &machine), ERROR_SUCCESS);
  // The earlier queries overwrote the size, so it must be set to the full room again.
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(machine, "path", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "c:\\kelo");
  RegCloseKey(machine);

  std::ifstream file(folder / "registry");
  EXPECT_TRUE(file.good());
}

TEST_F(Registry, SmallBuffersMissingKeysAndDeletedKeys) {
  kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, ".htm", "", "htmlfile");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, KEY_READ, &key), ERROR_SUCCESS);
  char text[4] = "abc";
  DWORD size = sizeof text;
  // "htmlfile" needs 8 + 1 = 9 bytes and only 4 are there. The call reports the 9, and the buffer
  // keeps its old text instead of a cut value.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 9u);
  EXPECT_STREQ(text, "abc");
  size = 0;
  // Without a buffer the call is a question about the size, so it succeeds even though the size
  // passed in is 0.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 9u);
  RegCloseKey(key);

  kwin32::hooks::deleteRegistryKey(HKEY_CLASSES_ROOT, ".htm");
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A handle that was never given out is refused as invalid, which differs from a key that is not
  // found.
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, KeysAreCreatedWrittenAndDeletedUnderEveryHive) {
  for (HKEY hive : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS}) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Only the full path is given, so the parents Software and Kelo are created along the way.
    ASSERT_EQ(RegCreateKeyExA(hive, "Software\\Kelo\\Test", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                              &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const char path[] = "%SystemRoot%;c:\\kelo";
    // The size counts the terminator. The text is stored as it stands: %SystemRoot% is read back
    // below without being expanded.
    ASSERT_EQ(RegSetValueExA(key, "Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path), sizeof path), ERROR_SUCCESS);
    // Type 4 is refused, unlike the string types REG_SZ and REG_EXPAND_SZ.
    EXPECT_EQ(RegSetValueExA(key, "Number", 0, 4, reinterpret_cast<const BYTE*>(path), 4), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);

    // The same path in another case must open the existing key, not create a second one beside it.
    ASSERT_EQ(RegCreateKeyExA(hive, "software\\kelo\\test", 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    char text[64];
    DWORD size = sizeof text;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "PATH", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_STREQ(text, path);
    EXPECT_EQ(RegDeleteValueA(key, "Path"), ERROR_SUCCESS);
    // The second delete fails because the first one really removed the value.
    EXPECT_EQ(RegDeleteValueA(key, "Path"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    // A key without values stays.
    ASSERT_EQ(RegOpenKeyExA(hive, "Software\\Kelo\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // A key that still has a key below it cannot be deleted, so Test has to go before Kelo.
    EXPECT_EQ(RegDeleteKeyA(hive, "Software\\Kelo"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(hive, "Software\\Kelo\\Test"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(hive, "Software\\Kelo\\Test"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(hive, "Software\\Kelo\\Test", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  }
}

TEST_F(Registry, AChangeThatCannotBeSavedFailsAndLeavesNoTemporaryFile) {
  // The registry's name is taken by a folder: the new file cannot replace it.
  std::filesystem::create_directories(folder.path() + "/registry");
  HKEY key = nullptr;
  // The change is refused at once with an error, so the caller does not get a key that was never
  // saved.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kelo", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_WRITE_PROTECT);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the blocking folder and the lock file remain; the lock file stays in place after use.
  EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
}

TEST_F(Registry, TheNextWriteTakesOverTheCopyOfAWriterKilledWhileSaving) {
  const std::string copy = folder.path() + "/registry.new";
  // The line breaks off in the middle, as a writer killed while saving would leave it.
  std::ofstream(copy) << "HKEY_CURRENT_USER\tKelo\tcut";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Kelo", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  // The 6 bytes are the five letters of "value" and the terminator.
  ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("value"), 6), ERROR_SUCCESS);
  RegCloseKey(key);
  // The old copy neither blocks the save nor outlives it: its name is free again afterwards.
  EXPECT_FALSE(std::ifstream(copy).good());
  char value[16] = {};
  DWORD length = sizeof(value);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Kelo", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &length), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_STREQ(value, "value");
}

TEST_F(Registry, ChangesOfManyProcessesAreAllKept) {
  // Four processes with 20 values each make 80 values. If two processes could read, change and
  // save the registry at the same time, one save would drop values of the other and the count
  // would fall short.
  constexpr int processes = 4;
  constexpr int values = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit on every path. Returning would run the fixture's
    // destructors in the child and continue the test program there, while the parent still needs
    // the folder.
    if (child == 0) {
      HKEY key = nullptr;
      if (RegCreateKeyExA(HKEY_CURRENT_USER, "Kelo", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) _exit(1);
      for (int v = 0; v < values; ++v) {
        // Process and value number together, such as 2.7, make each name unique, so no child
        // overwrites a value of another.
        std::string name = std::to_string(p) + "." + std::to_string(v);
        if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           static_cast<DWORD>(name.size() + 1)) != ERROR_SUCCESS)
          _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  // All children must have ended before the values are counted. An exit status other than 0 means
  // that a child could not create the key or set a value.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Kelo", 0, KEY_READ, &key), ERROR_SUCCESS);
  int found = 0;
  for (int p = 0; p < processes; ++p)
    for (int v = 0; v < values; ++v) {
      std::string name = std::to_string(p) + "." + std::to_string(v);
      DWORD size = 0;
      // The comparison adds 1 for each value that exists; with no buffer given, only its presence
      // is tested.
      found += RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    }
  RegCloseKey(key);
  EXPECT_EQ(found, processes * values);
}

}  // namespace
