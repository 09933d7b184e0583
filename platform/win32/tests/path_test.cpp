/*
 * Pins down how Windows paths become host paths: a drive letter turns into a lower-case folder
 * below the drive root, and backslashes turn into slashes. The fixture points KELO_DRIVE_ROOT at a
 * fixed folder before each of its tests and puts the earlier state back afterwards, so a test may
 * change or unset the variable freely. The same root decides which paths count as inside the
 * drives.
 */
#include "winpath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class DriveRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("KELO_DRIVE_ROOT");
    // The flag tells an unset variable from one set to an empty value, which TearDown must restore
    // differently. The text is copied because setenv may invalidate the pointer from getenv.
    hadRoot_ = old != nullptr;
    if (old) oldRoot_ = old;
    setenv("KELO_DRIVE_ROOT", "/tmp/kelo-drives", 1);
  }
  void TearDown() override {
    if (hadRoot_)
      setenv("KELO_DRIVE_ROOT", oldRoot_.c_str(), 1);
    else
      unsetenv("KELO_DRIVE_ROOT");
  }

 private:
  bool hadRoot_ = false;
  std::string oldRoot_;
};

struct PathCase {
  const char* windows;
  const char* posix;
};

class DrivePathMapping : public DriveRoot, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DrivePathMapping, MapsToTheDriveFolder) {
  EXPECT_EQ(kwin32::mapPath(GetParam().windows), GetParam().posix);
}

// A drive path without a separator gets one, so f:name becomes f/name, while a bare e: gets no
// slash at its end. Paths without a drive letter stay where they are, but their backslashes are
// still turned.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrivePathMapping,
    ::testing::Values(PathCase{"c:/kelolog.txt", "/tmp/kelo-drives/c/kelolog.txt"},
                      PathCase{"C:\\Program Files\\Kelo\\a.ini", "/tmp/kelo-drives/c/Program Files/Kelo/a.ini"},
                      PathCase{"D:\\x/y\\z", "/tmp/kelo-drives/d/x/y/z"},
                      PathCase{"e:", "/tmp/kelo-drives/e"},
                      PathCase{"E:\\", "/tmp/kelo-drives/e/"},
                      PathCase{"f:name", "/tmp/kelo-drives/f/name"},
                      PathCase{"/usr/share/kelo/file", "/usr/share/kelo/file"},
                      PathCase{"relative/name.txt", "relative/name.txt"},
                      PathCase{"/home/u/cfg\\kelovfb.ini", "/home/u/cfg/kelovfb.ini"},
                      PathCase{"", ""}));

TEST_F(DriveRoot, DefaultRootIsUnderTheHomeFolder) {
  unsetenv("KELO_DRIVE_ROOT");
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(kwin32::driveRoot(), std::string(home) + "/.kelo/drives");
  EXPECT_EQ(kwin32::mapPath("c:\\a"), std::string(home) + "/.kelo/drives/c/a");
}

TEST_F(DriveRoot, TrailingSeparatorOfTheRootIsDropped) {
  setenv("KELO_DRIVE_ROOT", "/tmp/kelo-drives///", 1);
  EXPECT_EQ(kwin32::mapPath("c:\\a"), "/tmp/kelo-drives/c/a");
}

TEST(DrivePath, NullMapsToEmpty) { EXPECT_EQ(kwin32::mapPath(nullptr), ""); }

// Dot names are resolved before the comparison: c:/a/../b/log.txt stays in c, while c:\a\..\..\x
// ends up beside it. A folder that merely begins with the root's name is outside, and so are the
// root itself and a bare drive.
TEST_F(DriveRoot, InsideTheDrivesUnlessANameClimbsOut) {
  struct Case {
    const char* path;
    bool inside;
  };
  for (const Case& c : {Case{"c:\\kelolog.txt", true}, Case{"c:/a/../b/log.txt", true},
                        Case{"/tmp/kelo-drives/d/x", true}, Case{"/tmp/kelo-drives//c/./x", true},
                        Case{"c:\\..\\..\\etc\\passwd", false}, Case{"c:\\a\\..\\..\\x", false},
                        Case{"/etc/passwd", false}, Case{"/tmp/kelo-drives-other/c/x", false},
                        Case{"/tmp/kelo-drives", false}, Case{"c:", false}, Case{"relative.txt", false},
                        Case{nullptr, false}})
    EXPECT_EQ(kwin32::isInsideDrives(c.path), c.inside) << (c.path ? c.path : "null");
}

}  // namespace
