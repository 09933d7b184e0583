#include <windows.h>

#include "testing/tempfolder.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

class Registry : public ::testing::Test {
 protected:
  TempFolder folder{"registry"};
  ScopedDriveRoot root{folder.path()};
};

TEST_F(Registry, SeededValuesAreReadThroughOpenKeysAndKeptInTheFile) {
  kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, ".htm", "", "htmlfile");
  kwin32::hooks::setRegistryValue(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", "", "viewer.exe\t\"%1\"\\");
  kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Kelo", "Path", "c:\\kelo");

  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "HTMLFILE\\shell", 0, KEY_READ, &parent), ERROR_SUCCESS);
  HKEY command = nullptr;
  ASSERT_EQ(RegOpenKeyExA(parent, "open\\command", 0, KEY_QUERY_VALUE, &command), ERROR_SUCCESS);
  char text[64];
  DWORD size = sizeof text;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExA(command, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "viewer.exe\t\"%1\"\\");
  EXPECT_EQ(size, std::strlen(text) + 1);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The shell key has no default value of its own.
  EXPECT_EQ(RegQueryValueExA(parent, "", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(command), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(command), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);

  // The other root keeps its own keys.
  HKEY machine = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ".htm", 0, KEY_READ, &machine), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\kelo", 0, KEY_READ, &machine), ERROR_SUCCESS);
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
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 9u);
  EXPECT_STREQ(text, "abc");
  size = 0;
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 9u);
  RegCloseKey(key);

  kwin32::hooks::deleteRegistryKey(HKEY_CLASSES_ROOT, ".htm");
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
}

}  // namespace
