/*
 * Checks the helpers that cut formatted text to a buffer, shrink runs of path separators in place,
 * and test for or create paths. The text cases work on local buffers, while the folder cases use a
 * scratch directory that also stands in for the C: drive.
 */
#include "installer/installutils.h"

#include "installertestsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// A size of 4 leaves room for three characters and the terminating zero. The buffer is larger than
// the size passed, so the '#' at index 4 would show a write past the end; a size of zero or less
// must write nothing.
TEST(FormatBounded, CutsAndReportsWhatDidNotFit) {
  char buffer[8];
  std::memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(formatBounded(buffer, 4, "%s", "abcde"), -1);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], '#');
  EXPECT_EQ(formatBounded(buffer, 4, "%i", 123), 3);
  EXPECT_STREQ(buffer, "123");
  EXPECT_EQ(formatBounded(buffer, 4, "%i", 1234), -1);
  EXPECT_STREQ(buffer, "123");
  std::memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(formatBounded(buffer, 0, "%s", "abc"), 0);
  EXPECT_EQ(formatBounded(buffer, -5, "%s", "abc"), 0);
  EXPECT_EQ(buffer[0], '#');
}

// The last separator of a run decides which one stays: "b\/c" becomes "b/c".
TEST(CollapseSeparators, ShrinksEveryRunToItsLastCharacter) {
  for (auto [in, out] : {std::pair{"a//b\\/c", "a/b/c"}, {"C:\\dir\\\\file", "C:\\dir\\file"},
                         {"\\\\server\\share", "\\server\\share"}, {"http://x/", "http:/x/"},
                         {"a\\\\\\\\b/", "a\\b/"}, {"", ""}, {"plain", "plain"}}) {
    char text[64];
    std::strcpy(text, in);
    collapseSeparators(text);
    EXPECT_STREQ(text, out) << in;
  }
}

TEST(FileSystemHelpers, ExistenceAndOneLevelOfFolders) {
  InstallerScratch scratch("installer-utils");
  InstallerScratch::writeFile(scratch.path("file"), "x");
  EXPECT_TRUE(pathExists(scratch.path("file").c_str()));
  EXPECT_TRUE(pathExists(scratch.path("").c_str()));
  EXPECT_FALSE(pathExists(scratch.path("none").c_str()));
  EXPECT_TRUE(makeDirectory(scratch.path("sub").c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path("sub")));
  // A folder that already exists counts as success, but a missing parent is not created.
  EXPECT_TRUE(makeDirectory(scratch.path("sub").c_str()));
  EXPECT_FALSE(makeDirectory(scratch.path("none/sub").c_str()));
  EXPECT_TRUE(makeDirectory("C:\\kelo"));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.drivePath("c/kelo")));
}

}  // namespace
