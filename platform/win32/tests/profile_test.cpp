#include <windows.h>

#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(ProfileInt, ReadsLeadingDigitsOrTheDefault) {
  TempFolder folder("profileint");
  ScopedDriveRoot root(folder.path());
  const char* file = "c:\\cfg\\test.ini";
  EXPECT_EQ(GetPrivateProfileIntA("History", "MaxImages", 50, file), 50u);
  std::filesystem::create_directories(folder.path() + "/c/cfg");
  std::ofstream(folder.path() + "/c/cfg/test.ini")
      << "[History]\r\nMaxImages = 12abc \r\nNegative=-3\r\nEmpty=\r\nWord=many\r\n[Other]\r\nMaxDiskSize=9\r\n";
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
  EXPECT_EQ(GetPrivateProfileIntA("History", "MaxImages", 0, file), static_cast<UINT>(static_cast<long>(4000000000)));
}

}  // namespace
