/*
 * Checks the stream opening and path expansion of the C runtime layer against files on disk.
 * StreamOpenTest points the drive root at a fresh folder, so "c:\x" lands in its "c" subfolder,
 * and the tests compare what goes through the opened stream with the raw bytes stored there. The
 * FullPath tests need no fixture, as they only compare strings.
 */
#include "wincrt.h"

#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fresh drive root per test, removed afterwards.
class StreamOpenTest : public ::testing::Test {
 protected:
  // Declaration order matters: the folder must exist before the drive root names it, and
  // destruction in reverse restores the variable before the folder is removed.
  TempFolder temp_{"kwin32-crt"};
  std::string folder_ = temp_.path();
  ScopedDriveRoot root_{folder_};

  // Reads past the layer under test, without line end translation. A missing file gives an empty
  // string.
  std::string bytesOf(const std::string& name) const {
    std::ifstream in(folder_ + "/c/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(StreamOpenTest, TextModeWritesCarriageReturnLineFeed) {
  FILE* file = _fsopen("c:\\text.txt", "wt", _SH_DENYNO);
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "one\ntwo\n\nthree");
  // The file is read back while still open, so the buffered text has to reach it first.
  std::fflush(file);
  EXPECT_EQ(bytesOf("text.txt"), "one\r\ntwo\r\n\r\nthree");
  std::fclose(file);
}

TEST_F(StreamOpenTest, BinaryModeWritesBytesAsGiven) {
  FILE* file = _fsopen("c:/binary.dat", "wb", _SH_DENYNO);
  ASSERT_NE(file, nullptr);
  std::fputs("a\nb\r\n", file);
  std::fclose(file);
  EXPECT_EQ(bytesOf("binary.dat"), "a\nb\r\n");
}

TEST_F(StreamOpenTest, WriteModeEmptiesAndAppendModeExtends) {
  // The second "w" drops the first line and "a" adds one, which leaves two lines from three
  // writes. A mode without "t" or "b" is text.
  for (const char* mode : {"w", "w", "a"}) {
    FILE* file = _fsopen("c:/log.txt", mode, _SH_DENYWR);
    ASSERT_NE(file, nullptr);
    std::fputs("x\n", file);
    std::fclose(file);
  }
  EXPECT_EQ(bytesOf("log.txt"), "x\r\nx\r\n");
}

// The 4095 x put the CR at offset 4095, the last byte of the first chunk, and its LF at the start
// of the next. Only CR LF pairs shrink to LF; the lone CRs come through.
TEST_F(StreamOpenTest, TextModeReadsCarriageReturnLineFeedAsLineFeed) {
  // A line end split across the reader's 4096-byte chunks, a lone CR and a CR at the very end.
  const std::string stored = std::string(4095, 'x') + "\r\none\r\n\r\na\rb\r";
  // std::ofstream creates no folders, so the drive's folder has to be there first.
  fs::create_directories(folder_ + "/c");
  std::ofstream(folder_ + "/c/read.txt", std::ios::binary) << stored;
  FILE* file = _fsopen("c:\\read.txt", "rt", _SH_DENYNO);
  ASSERT_NE(file, nullptr);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  EXPECT_EQ(text, std::string(4095, 'x') + "\none\n\na\rb\r");

  file = _fsopen("c:/read.txt", "r", _SH_DENYNO);
  ASSERT_NE(file, nullptr);
  // Must hold the whole first line of 4096 characters, or the second fgets would return its rest.
  char line[8192];
  ASSERT_NE(std::fgets(line, sizeof(line), file), nullptr);
  ASSERT_NE(std::fgets(line, sizeof(line), file), nullptr);
  EXPECT_STREQ(line, "one\n");
  std::fclose(file);
}

TEST_F(StreamOpenTest, RefusesTextReadWriteAndMissingFolders) {
  fs::create_directories(folder_ + "/c");
  std::ofstream(folder_ + "/c/log.txt") << "x";
  // Reset before each call, so that an error left by an earlier one cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(_fsopen("c:/log.txt", "r+", _SH_DENYNO), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(_fsopen("c:/missing.txt", "r", _SH_DENYNO), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(_fsopen("c:/no/such/folder.txt", "w", _SH_DENYNO), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(FullPath, ExpandsDriveAndPosixPaths) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // Drive paths come out with backslashes and their letter case kept, others with slashes.
  // "c:x.txt" counts from the drive's root.
  const Case cases[] = {
      {"c:/kelolog.txt", "c:\\kelolog.txt"},
      {"c:\\KeloLog.txt", "c:\\KeloLog.txt"},
      {"C:/a/./b/../c.txt", "C:\\a\\c.txt"},
      {"c:x.txt", "c:\\x.txt"},
      {"c:", "c:\\"},
      {"/tmp//a/../b", "/tmp/b"},
      {"\\tmp\\b", "/tmp/b"},
  };
  for (const Case& c : cases) {
    char buffer[512];
    ASSERT_EQ(_fullpath(buffer, c.path, sizeof buffer), buffer) << c.path;
    EXPECT_STREQ(buffer, c.expected) << c.path;
  }
}

TEST(FullPath, ResolvesRelativePathsAgainstTheWorkingFolderAndChecksRoom) {
  char folder[4096];
  ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
  char buffer[4200];
  ASSERT_NE(_fullpath(buffer, "sub/../name.txt", sizeof buffer), nullptr);
  EXPECT_EQ(std::string(buffer), (fs::path(folder) / "name.txt").string());
  // "c:\kelolog.txt" needs 15 bytes with its terminator.
  char small[8];
  EXPECT_EQ(_fullpath(small, "c:/kelolog.txt", sizeof small), nullptr);
  EXPECT_EQ(_fullpath(small, "", sizeof small), nullptr);
}

}  // namespace
