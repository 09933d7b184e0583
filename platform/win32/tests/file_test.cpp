/*
 * Checks the file functions of the win32 layer against a real folder: opening, reading, seeking,
 * resizing, moving, deleting and searching, with the error code each failure leaves. Most tests
 * prepare or inspect files with the standard library and use the layer only for the step being
 * checked. Names from path() are plain paths into the test's folder, while names with a drive
 * letter go through the drive root in its "drives" subfolder. GetLastError is read right after the
 * call it belongs to, since a later call may replace the code.
 */
#include <windows.h>

#include "winpath.h"

#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, which is also the drive root, removed afterwards.
class FileTest : public ::testing::Test {
 protected:
  // The members depend on each other in this order; in reverse, the drive root is restored before
  // the folder is removed.
  TempFolder temp_{"kwin32-file"};
  std::string folder_ = temp_.path();
  // A subfolder, so that files on drives stay apart from those named through path(). It does not
  // exist yet: the layer has to create it when a drive is first written to.
  ScopedDriveRoot root_{folder_ + "/drives"};

  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  void writeText(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  // A missing file reads as an empty string, so a check for "" does not prove that the file
  // exists.
  std::string readText(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Fixes the sharing mode and attributes, leaving tests to vary only the access and the
// disposition.
HANDLE openFile(const std::string& name, DWORD access, DWORD disposition) {
  return CreateFileA(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD readWrite = GENERIC_READ | GENERIC_WRITE;

TEST_F(FileTest, CreateNewFailsOnAnExistingFile) {
  HANDLE file = openFile(path("a"), readWrite, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Closed first, so that the second attempt can fail only because the file exists.
  CloseHandle(file);
  EXPECT_EQ(openFile(path("a"), readWrite, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

// CREATE_ALWAYS succeeds either way and tells the cases apart through the last error: NO_ERROR for
// a new file, ERROR_ALREADY_EXISTS for one it emptied. The code must therefore be set on success
// too.
TEST_F(FileTest, CreateAlwaysEmptiesAndReportsAnExistingFile) {
  HANDLE file = openFile(path("a"), readWrite, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  CloseHandle(file);
  writeText("a", "hello");
  file = openFile(path("a"), readWrite, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(file, nullptr), 0u);
  CloseHandle(file);
}

// Reports an existing file as CREATE_ALWAYS does, but keeps its 5 bytes.
TEST_F(FileTest, OpenAlwaysKeepsTheContents) {
  writeText("a", "hello");
  HANDLE file = openFile(path("a"), readWrite, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(file, nullptr), 5u);
  CloseHandle(file);
  file = openFile(path("b"), readWrite, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  CloseHandle(file);
  EXPECT_TRUE(fs::exists(path("b")));
}

// Only the last part of the name missing is ERROR_FILE_NOT_FOUND; a missing folder before it is
// ERROR_PATH_NOT_FOUND.
TEST_F(FileTest, OpenExistingTellsAMissingFileFromAMissingFolder) {
  EXPECT_EQ(openFile(path("missing"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(openFile(path("nofolder/missing"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The backslash must count as a separator here. Taken as an ordinary character, it would let a
  // file named "nofolder\x" be created.
  EXPECT_EQ(openFile(path("nofolder\\x"), readWrite, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileTest, TruncateExistingNeedsWriteAccessAndAFile) {
  writeText("a", "hello");
  // Emptying a file needs write access, so asking for read access alone is a wrong parameter and
  // not a denied one.
  EXPECT_EQ(openFile(path("a"), GENERIC_READ, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE file = openFile(path("a"), GENERIC_WRITE, TRUNCATE_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(readText("a"), "");
  EXPECT_EQ(openFile(path("missing"), GENERIC_WRITE, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, UnknownDispositionIsAnInvalidParameter) {
  // The dispositions run from CREATE_NEW, 1, to TRUNCATE_EXISTING, 5, so 0 is none of them.
  EXPECT_EQ(openFile(path("a"), readWrite, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FileTest, AFolderCannotBeOpenedAsAFile) {
  EXPECT_EQ(openFile(folder_, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// MAX_PATH is 260 and counts the terminator, so 260 characters are refused and 259 accepted. The
// folder and its slash take 24 of them, which leaves a last part of 235, within the 255 that file
// systems commonly allow.
TEST_F(FileTest, NamesOfMaxPathCharactersAreTooLong) {
  std::string longName = folder_ + "/" + std::string(MAX_PATH, 'n');
  longName.resize(MAX_PATH);
  EXPECT_EQ(openFile(longName, readWrite, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  longName.resize(MAX_PATH - 1);
  HANDLE file = openFile(longName, readWrite, CREATE_ALWAYS);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

TEST_F(FileTest, ReadAndWriteRoundTripAndReadAtTheEndGivesZeroBytes) {
  HANDLE file = openFile(path("a"), readWrite, CREATE_ALWAYS);
  // Starts at a wrong value, so the check below shows that the call stored the count.
  DWORD done = 99;
  EXPECT_TRUE(WriteFile(file, "abcdef", 6, &done, nullptr));
  EXPECT_EQ(done, 6u);
  // The write left the position at 6, the end of the file.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
  char buffer[10] = {};
  EXPECT_TRUE(ReadFile(file, buffer, 10, &done, nullptr));
  EXPECT_EQ(done, 6u);
  EXPECT_STREQ(buffer, "abcdef");
  // Reading at the end is a success with a count of zero, which is how callers recognise the end.
  EXPECT_TRUE(ReadFile(file, buffer, 10, &done, nullptr));
  EXPECT_EQ(done, 0u);
  CloseHandle(file);
}

TEST_F(FileTest, AccessIsCheckedPerHandle) {
  writeText("a", "abc");
  HANDLE file = openFile(path("a"), GENERIC_READ, OPEN_EXISTING);
  // Starts above zero to show that a failed write resets the count.
  DWORD done = 5;
  EXPECT_FALSE(WriteFile(file, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(done, 0u);
  // Changing the size counts as writing, so it needs GENERIC_WRITE as well.
  EXPECT_FALSE(SetEndOfFile(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);
  file = openFile(path("a"), GENERIC_WRITE, OPEN_EXISTING);
  char buffer[4];
  EXPECT_FALSE(ReadFile(file, buffer, 3, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);
}

// The variable keeps its old value after CloseHandle, so the layer has to recognise a handle that
// is no longer open, as well as INVALID_HANDLE_VALUE, and report it instead of using it.
TEST_F(FileTest, OperationsOnAClosedHandleFailWithInvalidHandle) {
  HANDLE file = openFile(path("a"), readWrite, CREATE_ALWAYS);
  CloseHandle(file);
  DWORD done;
  char buffer[4];
  EXPECT_FALSE(ReadFile(file, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FlushFileBuffers(file));
  EXPECT_FALSE(SetEndOfFile(file));
}

// In a file of 10 bytes: 4 from the start, 3 further is 7, 2 before the end is 8. From there -9
// would lead to -1, which is refused.
TEST_F(FileTest, SeekFromEachOriginAndBeforeTheStart) {
  writeText("a", "0123456789");
  HANDLE file = openFile(path("a"), readWrite, OPEN_EXISTING);
  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_CURRENT), 7u);
  EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_END), 8u);
  EXPECT_EQ(SetFilePointer(file, -9, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 8u);  // not moved by the failure
  // 7 is none of the three origins.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  LARGE_INTEGER distance, position;
  distance.QuadPart = -3;
  EXPECT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 7);
  CloseHandle(file);
}

// The high part carries the upper 32 bits both ways: it is added to the distance and receives the
// upper half of the new position. High 1 and low 16 make 0x100000010.
TEST_F(FileTest, SeekWithAHighPartBeyondFourGigabytes) {
  HANDLE file = openFile(path("sparse"), readWrite, CREATE_ALWAYS);
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(file, 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  // A valid low half can equal INVALID_SET_FILE_POINTER, so callers that pass a high part need the
  // last error cleared on success.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  // Sets the size without writing data, so the file can stay sparse and take little disk space.
  EXPECT_TRUE(SetEndOfFile(file));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(file, &sizeHigh), 16u);
  EXPECT_EQ(sizeHigh, 1u);
  LARGE_INTEGER size;
  EXPECT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 0x100000010LL);
  // Without a high part the result must fit 32 bits.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // High -1 with low -16 is the 64-bit distance -16. From the end at 0x100000010 that gives
  // 0x100000000: low half 0, high half 1.
  high = -1;
  EXPECT_EQ(SetFilePointer(file, -16, &high, FILE_END), 0u);
  EXPECT_EQ(high, 1);
  CloseHandle(file);
}

TEST_F(FileTest, SetEndOfFileCutsAndExtendsAtThePosition) {
  writeText("a", "0123456789");
  HANDLE file = openFile(path("a"), readWrite, OPEN_EXISTING);
  // Cutting at 4 keeps "0123"; setting the end at 6 afterwards must fill the gap with zero bytes,
  // not bring back the old "45".
  SetFilePointer(file, 4, nullptr, FILE_BEGIN);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 4u);
  SetFilePointer(file, 6, nullptr, FILE_BEGIN);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 6u);
  EXPECT_TRUE(FlushFileBuffers(file));
  CloseHandle(file);
  // The length is given because the literal would otherwise end at its first zero byte.
  EXPECT_EQ(readText("a"), std::string("0123\0\0", 6));
}

// Each failing call is paired with its cause: a file already gone, a folder already there, a
// missing parent folder, and a folder given to DeleteFileA, which removes files only.
TEST_F(FileTest, DeleteFileAndCreateDirectoryReportErrors) {
  writeText("a", "x");
  EXPECT_TRUE(DeleteFileA(path("a").c_str()));
  EXPECT_FALSE(DeleteFileA(path("a").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(CreateDirectoryA(path("sub").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(path("sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA(path("no/sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA(path("sub").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FileTest, AttributesTellFilesFromFoldersAndMissingNames) {
  writeText("a", "x");
  fs::create_directory(path("sub"));
  EXPECT_EQ(GetFileAttributesA(path("a").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(path("sub").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // Without write permission the file reports READONLY by itself, no longer combined with or
  // replaced by NORMAL.
  fs::permissions(path("a"), fs::perms::owner_read);
  EXPECT_EQ(GetFileAttributesA(path("a").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(path("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA(path("no/none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Created and queried with different letter case of the drive and different separators; both
  // must name the same folder.
  CreateDirectoryA("c:\\kelo", nullptr);
  EXPECT_EQ(GetFileAttributesA("C:/kelo"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(FileTest, MoveFileExReplacesOnlyWhenAsked) {
  writeText("a", "new");
  writeText("b", "old");
  // Without the flag the move must leave both files alone: the next call still finds "new" in a.
  EXPECT_FALSE(MoveFileExA(path("a").c_str(), path("b").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExA(path("a").c_str(), path("b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(readText("b"), "new");
  EXPECT_FALSE(fs::exists(path("a")));
  EXPECT_TRUE(MoveFileExA(path("b").c_str(), path("c").c_str(), 0));
  EXPECT_EQ(readText("c"), "new");
  EXPECT_FALSE(MoveFileExA(path("none").c_str(), path("d").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A missing folder on the target's side is told apart from the missing source above.
  EXPECT_FALSE(MoveFileExA(path("c").c_str(), path("no/d").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileTest, MoveFileExCopiesAcrossFileSystemsOnlyWhenAllowed) {
  // Needs a second file system with at least 1 MiB free; elsewhere the test is skipped.
  if (!fs::is_directory("/dev/shm") || fs::space("/dev/shm").available < (1 << 20)) GTEST_SKIP() << "no second file system";
  // TempFolder puts "/tmp/" before the prefix, so the leading ".." leads out of it and into
  // /dev/shm.
  TempFolder other{"../dev/shm/kwin32-move"};
  writeText("a", "moved");
  // A private file stays private where it is copied to.
  fs::permissions(path("a"), fs::perms::owner_read | fs::perms::owner_write);
  std::string target = other / "a";
  std::ofstream(target) << "old";
  // A rename cannot cross file systems. Without MOVEFILE_COPY_ALLOWED that must be reported, even
  // though replacing is allowed.
  EXPECT_FALSE(MoveFileExA(path("a").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  EXPECT_TRUE(MoveFileExA(path("a").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "moved");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(path("a")));
  // The moved file must be the only entry, so copying may not leave a temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(other.path()), {}), 1);
}

// "c:\" maps to the folder "c" under the drive root. A capital drive letter leads to the same
// folder, the case of the remaining name is kept, and both separators may be mixed in one path.
TEST_F(FileTest, DrivePathsLandUnderTheDriveRoot) {
  HANDLE file = openFile("c:\\kelolog.txt", readWrite, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done;
  WriteFile(file, "log", 3, &done, nullptr);
  CloseHandle(file);
  EXPECT_EQ(readText("drives/c/kelolog.txt"), "log");
  EXPECT_TRUE(CreateDirectoryA("C:/Kelo", nullptr));
  EXPECT_TRUE(fs::is_directory(path("drives/c/Kelo")));
  file = openFile("c:/Kelo\\x.txt", readWrite, CREATE_NEW);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(fs::exists(path("drives/c/Kelo/x.txt")));
}

// Collects the names a search gives, without relying on their order. error receives the code that
// ended it: that of FindFirstFileA when nothing was found, otherwise that of the last
// FindNextFileA.
std::set<std::string> findAll(const std::string& pattern, DWORD* error = nullptr) {
  std::set<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  // FindFirstFileA has already filled in the first match, so the body runs before the next one is
  // asked for.
  do names.insert(data.cFileName);
  while (FindNextFileA(search, &data));
  // Read before FindClose, which could change it.
  if (error) *error = GetLastError();
  FindClose(search);
  return names;
}

// An empty set means that the search itself must fail with ERROR_FILE_NOT_FOUND.
struct FindCase {
  const char* pattern;
  std::set<std::string> names;
};

// Joins the fixture with the parameter, so each pattern runs in a fresh folder of its own.
class FindPattern : public FileTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindPattern, MatchesIgnoringCase) {
  for (const char* name : {"scene01.kls", "Scene02.KLS", "scene10.txt", "readme", "a.b.c"}) writeText(name, "x");
  fs::create_directory(path("shots"));
  DWORD error = 0;
  EXPECT_EQ(findAll(path(GetParam().pattern), &error), GetParam().names) << GetParam().pattern;
  EXPECT_EQ(error, static_cast<DWORD>(GetParam().names.empty() ? ERROR_FILE_NOT_FOUND : ERROR_NO_MORE_FILES));
}

// "*.*" also matches names without a dot, and "readme.*" matches "readme". "?" stands for one
// character, so "SCENE0?.kls" finds two scenes and "scene?.kls" none, as two digits follow
// "scene". "*" may span dots, which lets "*.c" match "a.b.c".
INSTANTIATE_TEST_SUITE_P(
    Cases, FindPattern,
    ::testing::Values(
        FindCase{"*", {".", "..", "scene01.kls", "Scene02.KLS", "scene10.txt", "readme", "a.b.c", "shots"}},
        FindCase{"*.*", {".", "..", "scene01.kls", "Scene02.KLS", "scene10.txt", "readme", "a.b.c", "shots"}},
        FindCase{"*.kls", {"scene01.kls", "Scene02.KLS"}}, FindCase{"SCENE0?.kls", {"scene01.kls", "Scene02.KLS"}},
        FindCase{"scene?.kls", {}}, FindCase{"scene*", {"scene01.kls", "Scene02.KLS", "scene10.txt"}},
        FindCase{"readme.*", {"readme"}}, FindCase{"README", {"readme"}}, FindCase{"*.c", {"a.b.c"}},
        FindCase{"sh*", {"shots"}}, FindCase{"nothing*", {}}));

TEST_F(FileTest, FindReportsSizesAndFolders) {
  writeText("data.bin", std::string(1234, 'z'));
  fs::create_directory(path("dir"));
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path("data.bin").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 1234u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // A name without wildcards has a single match, so the search ends at once.
  EXPECT_FALSE(FindNextFileA(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(search));
  // Closing a search twice must fail, not release it again.
  EXPECT_FALSE(FindClose(search));
  // A folder's name without a wildcard finds the folder itself, not its contents.
  search = FindFirstFileA(path("dir").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(search);
}

// A missing folder is told apart from a folder with no match, which gives ERROR_FILE_NOT_FOUND.
TEST_F(FileTest, FindInAMissingFolderIsPathNotFound) {
  DWORD error = 0;
  EXPECT_TRUE(findAll(path("nofolder/*"), &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileTest, FindGoesThroughTheDriveMapping) {
  // Must come first: it creates the folders that writeText, which makes none, writes into.
  ASSERT_TRUE(CreateDirectoryA("d:\\scenes", nullptr));
  writeText("drives/d/scenes/shot.kls", "x");
  EXPECT_EQ(findAll("D:\\scenes\\*.KLS"), std::set<std::string>{"shot.kls"});
}

}  // namespace
