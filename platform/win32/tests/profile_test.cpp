/*
 * Checks how integers and strings are read from ini files, including files that are absent or
 * whose name belongs to a folder. Each test uses a temporary folder as its drive root, so
 * c:\cfg\test.ini and c/cfg/test.ini below that folder are the same file.
 */
#include <windows.h>

#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(ProfileInt, ReadsLeadingDigitsOrTheDefault) {
  TempFolder folder("profileint");
  ScopedDriveRoot root(folder.path());
  const char* file = "c:\\cfg\\test.ini";
  // The file does not exist yet, so the default comes back.
  EXPECT_EQ(GetPrivateProfileIntA("History", "MaxImages", 50, file), 50u);
  std::filesystem::create_directories(folder.path() + "/c/cfg");
  std::ofstream(folder.path() + "/c/cfg/test.ini")
      << "[History]\r\nMaxImages = 12abc \r\nNegative=-3\r\nEmpty=\r\nWord=many\r\n[Other]\r\nMaxDiskSize=9\r\n";
  // Reading stops at the first character that is no digit, so 12abc gives 12. A key that is
  // present without digits gives 0; the default of 100 is only for a key that is null or absent
  // from the section.
  const struct {
    const char* section;
    const char* key;
    UINT value;
  } cases[] = {
      {"history", "maximages", 12u},
      {"History", "Negative", static_cast<UINT>(-3)},
      {"History", "Empty", 0u},
      {"History", "Word", 0u},
      {"History", "MaxDiskSize", 100u},  // in another section only
      {"Other", "MaxDiskSize", 9u},
      {"History", nullptr, 100u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, 100, file), c.value) << c.section << " " << (c.key ? c.key : "null");
  ASSERT_TRUE(WritePrivateProfileStringA("History", "MaxImages", "4000000000", file));
  // 4000000000 is above 2147483647, the largest signed 32-bit value, and must come back whole.
  EXPECT_EQ(GetPrivateProfileIntA("History", "MaxImages", 0, file), static_cast<UINT>(static_cast<long>(4000000000)));
}

// A file name taken by a folder reads as a missing file and takes no writes.
TEST(Profile, AFolderInPlaceOfTheFileGivesTheDefaultsAndRefusesWrites) {
  TempFolder folder("profilefolder");
  ScopedDriveRoot root(folder.path());
  std::filesystem::create_directories(folder.path() + "/c/cfg/test.ini");
  const char* file = "c:\\cfg\\test.ini";
  EXPECT_EQ(GetPrivateProfileIntA("History", "MaxImages", 50, file), 50u);
  char text[16];
  // The result 4 is the length of "none" without its terminator.
  EXPECT_EQ(GetPrivateProfileStringA("History", "Path", "none", text, sizeof text, file), 4u);
  EXPECT_STREQ(text, "none");
  EXPECT_FALSE(WritePrivateProfileStringA("History", "MaxImages", "12", file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path() + "/c/cfg/test.ini"));
  // The refused write left no other entry beside the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() + "/c/cfg"), {}), 1);
}

}  // namespace
