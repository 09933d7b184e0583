/*
 * Runs FileList on a real temporary folder and checks which entries a wildcard pattern finds and
 * how their names are written. The fixture fills the folder before each test; a test then calls
 * find, which gives 1 with matches and 0 without, and reads the names through count and getFile.
 */
#include "foundation/filelist.h"

#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the folder below these are six entries. "*.kls" has to match a.kls, b.KLS, .hidden.kls
    // and sub.kls, so case is ignored and folders count, while ..odd.kls is left out for its two
    // leading dots.
    for (const char* file : {"a.kls", "b.KLS", "c.txt", "..odd.kls", ".hidden.kls"}) std::ofstream(folder_ + "/" + file) << "x";
    fs::create_directory(folder_ + "/sub.kls");
  }

  // A set, since the order of a directory listing is not fixed. Duplicates vanish in it, so count
  // is checked separately where that matters.
  static std::set<std::string> names(const FileList& list) {
    std::set<std::string> result;
    for (int i = 0; i < list.count; ++i) result.insert(list.getFile(i));
    return result;
  }

  // Declared before folder_, which is initialised from it.
  TempFolder temp_{"filelist"};
  std::string folder_ = temp_.path();
};

TEST_F(FileListTest, PatternWithAFolderPartKeepsItInEveryName) {
  FileList list;
  ASSERT_EQ(list.find((folder_ + "/*.kls").c_str()), 1);
  EXPECT_EQ(names(list), (std::set<std::string>{folder_ + "/a.kls", folder_ + "/b.KLS", folder_ + "/.hidden.kls",
                                                folder_ + "/sub.kls"}));
}

TEST_F(FileListTest, BackslashFolderPartIsKeptAsWritten) {
  FileList list;
  std::string pattern = folder_ + "\\c.*";
  ASSERT_EQ(list.find(pattern.c_str()), 1);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list.getFile(0), (folder_ + "\\c.txt").c_str());
}

TEST_F(FileListTest, DotEntriesAreNeverListed) {
  FileList list;
  ASSERT_EQ(list.find((folder_ + "/*").c_str()), 1);
  EXPECT_EQ(list.count, 5);
  for (int i = 0; i < list.count; ++i) {
    std::string name = fs::path(list.getFile(i)).filename().string();
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    EXPECT_NE(name.rfind("..", 0), 0u) << name;
  }
}

TEST_F(FileListTest, PatternWithoutAFolderPartGivesBareNames) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  FileList list;
  int found = list.find("?.kls");
  // Goes back before the result is checked, so that a failed search can't leave later tests in
  // this folder.
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(names(list), (std::set<std::string>{"a.kls", "b.KLS"}));
}

TEST_F(FileListTest, NoMatchOrNoFolderLeavesTheListEmpty) {
  FileList list;
  EXPECT_EQ(list.find((folder_ + "/*.none").c_str()), 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.find((folder_ + "/missing/*").c_str()), 0);
  EXPECT_EQ(list.count, 0);
}

TEST_F(FileListTest, GetFileOutsideTheListIsNull) {
  FileList list;
  EXPECT_EQ(list.getFile(0), nullptr);
  ASSERT_EQ(list.find((folder_ + "/*.txt").c_str()), 1);
  ASSERT_EQ(list.count, 1);
  EXPECT_NE(list.getFile(0), nullptr);
  EXPECT_EQ(list.getFile(-1), nullptr);
  EXPECT_EQ(list.getFile(list.count), nullptr);
}

TEST_F(FileListTest, ManyFilesGrowTheTemporaryTablePastItsStep) {
  for (int i = 0; i < 250; ++i) std::ofstream(folder_ + "/many" + std::to_string(i) + ".dat") << "x";
  FileList list;
  ASSERT_EQ(list.find((folder_ + "/many*.dat").c_str()), 1);
  EXPECT_EQ(list.count, 250);
  EXPECT_EQ(names(list).size(), 250u);
}

TEST_F(FileListTest, DrivePatternsKeepTheirWindowsFolderPart) {
  const char* old = std::getenv("KELO_DRIVE_ROOT");
  // A copy, because setenv may invalidate the pointer that getenv returned.
  std::string oldRoot = old ? old : "";
  setenv("KELO_DRIVE_ROOT", folder_.c_str(), 1);
  fs::create_directories(folder_ + "/x/scenes");
  std::ofstream(folder_ + "/x/scenes/shot1.kls") << "x";
  FileList list;
  // With the root set to the test folder, X:\scenes is looked up as x/scenes below it, yet the
  // names keep the drive form. The variable is restored before the assertions, which can leave the
  // test early.
  int found = list.find("X:\\scenes\\shot*.kls");
  if (old)
    setenv("KELO_DRIVE_ROOT", oldRoot.c_str(), 1);
  else
    unsetenv("KELO_DRIVE_ROOT");
  ASSERT_EQ(found, 1);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list.getFile(0), "X:\\scenes\\shot1.kls");
}

}  // namespace
