/*
 * Builds packages with PackageWriter, writes them to a scratch file and checks how InstallPackage
 * opens, indexes and unpacks them. The numbers rest on a layout of a 64-byte header, entries made
 * of a 608-byte header and their stored bytes, and an end header. open answers 0 or a negative
 * code and fills the index; findEntry searches that index by name, while readEntryByName also
 * needs the package's bytes, so it works on an open package.
 */
#include "installer/installpackage.h"

#include "installertestsupport.h"
#include "packagewriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

class PackageTest : public ::testing::Test {
 protected:
  // Writes the package bytes and opens them at offset 0.
  int openBytes(const std::string& bytes, int64_t offset = 0) {
    // A second call replaces the earlier package file. Another offset goes straight to open, which
    // lets a case start past the end or below zero.
    InstallerScratch::writeFile(packagePath, bytes);
    return package.open(packagePath.c_str(), offset);
  }
  std::string read(const char* name, int* result = nullptr) {
    size_t size = 0;
    std::unique_ptr<char[]> data;
    int answer = package.readEntryByName(name, &size, &data);
    if (result) *result = answer;
    if (answer != 0) return "<failed>";
    // One NUL follows the contents and is not counted in size, so the buffer holds at least size +
    // 1 bytes.
    EXPECT_EQ(data[size], '\0');
    return std::string(data.get(), size);
  }

  InstallerScratch scratch{"installer-package"};
  std::string packagePath = scratch.path("kelo.pkg");
  InstallPackage package;
};

struct OpenCase {
  const char* what;
  std::string bytes;
  int64_t offset;
  int result;
};

std::string withEntries() { return PackageWriter().add("a", "alpha").add("b", "beta").end().bytes(); }

std::string cut(std::string bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

class PackageOpen : public PackageTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(PackageOpen, AnswersTheCodeOfTheDamage) {
  EXPECT_EQ(openBytes(GetParam().bytes, GetParam().offset), GetParam().result);
  // A failed open keeps neither the bytes nor the entries indexed before the damage was met.
  if (GetParam().result != 0) {
    EXPECT_FALSE(package.holdsBytes());
    EXPECT_TRUE(package.index().empty());
  }
}

// The first wrong magic word decides the code: word 0 gives -5, word 1 -6, word 2 -7. The cuts sit
// next to the limits: 63 bytes are one short of the header, 64 + 607 one short of the end header,
// and 64 + 608 + 3 leaves three stored bytes of the first entry.
INSTANTIATE_TEST_SUITE_P(
    Packages, PackageOpen,
    ::testing::Values(
        OpenCase{"valid", withEntries(), 0, 0},
        OpenCase{"end header at 64", PackageWriter().end().bytes(), 0, 0},
        OpenCase{"all words wrong", PackageWriter().setMagic(0, 1).setMagic(1, 2).setMagic(2, 3).end().bytes(), 0, -5},
        OpenCase{"second and third wrong", PackageWriter().setMagic(1, 2).setMagic(2, 3).end().bytes(), 0, -6},
        OpenCase{"third wrong", PackageWriter().setMagic(2, 3).end().bytes(), 0, -7},
        OpenCase{"unknown kind", PackageWriter().add("a", "alpha").addRaw("b", 1, "x", 0x12345678).end().bytes(), 0, -8},
        OpenCase{"start beyond the file", withEntries(), 100000, -9},
        OpenCase{"negative start", withEntries(), -1, -9},
        OpenCase{"shorter than its header", std::string(63, '\0'), 0, -9},
        OpenCase{"no end header", PackageWriter().add("a", "alpha").bytes(), 0, -9},
        OpenCase{"end header cut", cut(PackageWriter().end().bytes(), 64 + 607), 0, -9},
        OpenCase{"stored data past the end", cut(withEntries(), 64 + 608 + 3), 0, -9},
        OpenCase{"name without its NUL", PackageWriter().addRaw(std::string(276, 'n'), 1, "x").end().bytes(), 0, -9}));

TEST_F(PackageTest, StoredSizesThatWouldWrapAreDamage) {
  std::string bytes = PackageWriter().addRaw("a", 1, "x").end().bytes();
  // 0xFFFFFDA0 is 2^32 - 608, so adding the entry header's 608 in 32 bits gives 0 and a scan would
  // not move on. 0xFFFFFFFF would wrap to 607, and 0x80000000 is the first value that turns
  // negative as a signed 32-bit number.
  for (uint32_t stored : {0xFFFFFFFFu, 0xFFFFFDA0u, 0x80000000u}) {
    // The stored size is at byte 8 of the first entry header, low byte first: 0xFFFFFDA0 is
    // written as A0 FD FF FF.
    for (int i = 0; i < 4; ++i) bytes[64 + 8 + i] = static_cast<char>((stored >> (8 * i)) & 0xff);
    EXPECT_EQ(openBytes(bytes), -9) << stored;
  }
}

TEST_F(PackageTest, AMissingFileCannotBeOpened) {
  EXPECT_EQ(package.open(scratch.path("none.pkg").c_str(), 0), -2);
}

TEST_F(PackageTest, AShortReadFails) {
  // Kernel attribute files report a page as their size and hold a few bytes.
  const char* path = "/sys/devices/system/cpu/online";
  struct stat info;
  // The test needs a file that reports more bytes than can be read; where it is missing or the
  // sizes agree, the test is skipped.
  if (stat(path, &info) != 0 || info.st_size <= static_cast<off_t>(InstallerScratch::readFile(path).size()))
    GTEST_SKIP() << "no file here is shorter than its reported size";
  EXPECT_EQ(package.open(path, 0), -4);
}

TEST_F(PackageTest, EntriesAreFoundByExactNameAndTheLaterWins) {
  ASSERT_EQ(openBytes(PackageWriter()
                          .add("install.xml", "first")
                          .add("other", "x")
                          .add("install.xml", "second")
                          .end(std::string(700, '\xFF'))
                          .bytes()),
            0);
  EXPECT_EQ(package.findEntry("install.xml"), 2);
  EXPECT_EQ(read("install.xml"), "second");
  EXPECT_EQ(package.findEntry("Install.xml"), -1);
  EXPECT_EQ(package.findEntry("install"), -1);
  // The offset is that of the entry's header, not of its stored bytes: entry 0 starts at 64 and
  // takes 608 plus its compressed size.
  EXPECT_EQ(package.index()[1].offset, 64 + 608 + static_cast<int64_t>(PackageWriter::compress("first").size()));
}

TEST_F(PackageTest, AnEmptyIndexFindsNothing) {
  ASSERT_EQ(openBytes(PackageWriter().end().bytes()), 0);
  EXPECT_TRUE(package.index().empty());
  EXPECT_EQ(package.findEntry(""), -1);
  int result = 0;
  read("a", &result);
  EXPECT_EQ(result, -1);
}

TEST_F(PackageTest, ContentsAreCheckedAgainstTheRecordedSize) {
  const std::string text(5000, 't');
  const std::string stored = PackageWriter::compress(text);
  // The contents may exceed the recorded size by at most 1024: 3976 + 1024 is exactly 5000, while
  // 3975 + 1024 is 4999, one byte short. A record of 6000 for 5000 bytes is accepted and the true
  // length returned. Having no stored bytes is a failure, but "empty" stores a compressed empty
  // text and reads as "".
  ASSERT_EQ(openBytes(PackageWriter()
                          .addRaw("shorter", 6000, stored)
                          .addRaw("1024 longer", 5000 - 1024, stored)
                          .addRaw("1025 longer", 5000 - 1025, stored)
                          .addRaw("stored 0", 0, "")
                          .add("empty", "")
                          .addRaw("broken", 10, "not a zlib stream")
                          .addRaw("forged", 0xFFFFFFFF, stored)
                          .end()
                          .bytes()),
            0);
  EXPECT_EQ(read("shorter"), text);
  EXPECT_EQ(read("1024 longer"), text);
  int result = 0;
  EXPECT_EQ(read("1025 longer", &result), "<failed>");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(read("stored 0"), "<failed>");
  EXPECT_EQ(read("empty"), "");
  EXPECT_EQ(read("broken"), "<failed>");
  // Far more than deflate can make of the stored bytes: refused before anything is allocated.
  EXPECT_EQ(read("forged"), "<failed>");
  // Both start with other values, so the checks see readEntry reset them when index 99 lies beyond
  // the seven entries.
  size_t size = 7;
  std::unique_ptr<char[]> data(new char[1]);
  EXPECT_EQ(package.readEntry(99, &size, &data), -1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(data, nullptr);
}

TEST_F(PackageTest, APackageInsideALargerFileOpensAtItsOffset) {
  // The length 20 is given so that the marker's NUL is kept. appendToProgram puts the package's
  // offset, 1000 + 20 + 500 = 1520, over the marker's first four bytes and leaves the other 16.
  std::string program = std::string(1000, 'p') + std::string("_BINARYIMAGEOFFSET_\0", 20) + std::string(500, 'q');
  InstallerScratch::writeFile(scratch.path("setup.exe"), program);
  ASSERT_TRUE(PackageWriter::appendToProgram(scratch.path("setup.exe"),
                                             PackageWriter().add("install.xml", "<A></A>").end().bytes(),
                                             scratch.path("kelo-setup.exe")));
  const std::string image = InstallerScratch::readFile(scratch.path("kelo-setup.exe"));
  uint32_t offset = 0;
  std::memcpy(&offset, image.data() + 1000, 4);
  EXPECT_EQ(offset, program.size());
  EXPECT_EQ(image.substr(1004, 16), std::string("ARYIMAGEOFFSET_\0", 16));
  ASSERT_EQ(package.open(scratch.path("kelo-setup.exe").c_str(), offset), 0);
  EXPECT_EQ(read("install.xml"), "<A></A>");
  EXPECT_EQ(package.open(scratch.path("kelo-setup.exe").c_str(), 0), -5);
}

TEST_F(PackageTest, EveryOpenStartsANewIndexAndCloseKeepsIt) {
  ASSERT_EQ(openBytes(PackageWriter().add("a", "alpha").end().bytes()), 0);
  ASSERT_EQ(package.close(), 0);
  // The index answers after close; the bytes it pointed into are gone.
  EXPECT_EQ(package.findEntry("a"), 0);
  int result = 0;
  read("a", &result);
  EXPECT_EQ(result, -1);

  ASSERT_EQ(openBytes(PackageWriter().add("b", "beta").end().bytes()), 0);
  EXPECT_EQ(package.findEntry("a"), -1);
  EXPECT_EQ(read("b"), "beta");

  // A failed open also drops the index of the package opened before it.
  EXPECT_EQ(openBytes(PackageWriter().setMagic(0, 0).end().bytes()), -5);
  EXPECT_EQ(package.findEntry("b"), -1);
  read("b", &result);
  EXPECT_EQ(result, -1);
}

}  // namespace
