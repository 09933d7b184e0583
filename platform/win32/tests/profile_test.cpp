#include <windows.h>

#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

class Profile : public ::testing::Test {
 protected:
  TempFolder folder{"profile"};
  ScopedDriveRoot root{folder.path()};
  std::string file = "c:\\cfg\\test.ini";

  std::string contents() {
    std::ifstream in(folder.path() + "/c/cfg/test.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(Profile, WrittenKeysReadBackThroughTheDriveMapping) {
  std::filesystem::create_directories(folder.path() + "/c/cfg");
  EXPECT_TRUE(WritePrivateProfileStringA("History", "Enabled", "1", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Other", "Path", "x", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("history", "Path", "d:\\images", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("History", "enabled", "0", file.c_str()));
  // Keys stay in their section, in the order first written; a rewrite replaces in place.
  EXPECT_EQ(contents(), "[History]\r\nenabled=0\r\nPath=d:\\images\r\n[Other]\r\nPath=x\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("HISTORY", "Enabled", 7, file.c_str()), 0u);
  char text[8];
  EXPECT_EQ(GetPrivateProfileStringA("History", "Path", "", text, sizeof text, file.c_str()), 7u);
  EXPECT_STREQ(text, "d:\\imag");
  EXPECT_EQ(GetPrivateProfileStringA("Other", "Path", "", text, sizeof text, file.c_str()), 1u);
  EXPECT_STREQ(text, "x");
}

TEST_F(Profile, MissingFileSectionOrKeyGivesTheDefault) {
  char text[16] = "unchanged";
  EXPECT_EQ(GetPrivateProfileIntA("History", "MaxImages", 50, file.c_str()), 50u);
  EXPECT_EQ(GetPrivateProfileStringA("History", "Path", "def", text, sizeof text, file.c_str()), 3u);
  EXPECT_STREQ(text, "def");
  EXPECT_EQ(GetPrivateProfileStringA("History", "Path", nullptr, text, sizeof text, file.c_str()), 0u);
  EXPECT_STREQ(text, "");

  std::filesystem::create_directories(folder.path() + "/c/cfg");
  std::ofstream(folder.path() + "/c/cfg/test.ini") << "junk line\n[History\nMaxImages = -12abc \n[Other]\nMaxDiskSize=9\n";
  EXPECT_EQ(GetPrivateProfileIntA("History", "MaxDiskSize", 100, file.c_str()), 100u);
  EXPECT_EQ(GetPrivateProfileIntA("Other", "MaxDiskSize", 100, file.c_str()), 9u);
}

TEST_F(Profile, WriteFailsWithoutTheFolder) {
  EXPECT_FALSE(WritePrivateProfileStringA("History", "Enabled", "1", "c:\\missing\\test.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "Enabled", "1", file.c_str()));
}

TEST_F(Profile, NullValueRemovesTheKeyAndNullKeyTheSection) {
  std::filesystem::create_directories(folder.path() + "/c/cfg");
  WritePrivateProfileStringA("A", "k", "1", file.c_str());
  WritePrivateProfileStringA("A", "j", "2", file.c_str());
  WritePrivateProfileStringA("B", "k", "3", file.c_str());
  EXPECT_TRUE(WritePrivateProfileStringA("A", "k", nullptr, file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("B", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(contents(), "[A]\r\nj=2\r\n");
}

}  // namespace
