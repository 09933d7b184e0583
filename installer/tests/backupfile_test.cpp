/*
 * Holds the backup format to exact bytes and follows files through backup and restore. The helpers
 * build the expected header, records and end marker without BackupFile, so whole backups can be
 * compared, or written by hand for the reading tests. A backup goes through openForWrite, one
 * addFile per file and close; openForRead and restoreFiles then walk it and put a file back only
 * when its present checksum equals the one saved in its record. The fixture gives every backup
 * test its own scratch folder, and errors are compared as the text of their chain.
 */
#include "installer/backupfile.h"

#include "installer/logsink.h"

#include "installertestsupport.h"
#include "recordinglog.h"
#include "recordingwizard.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The explicit length keeps the final zero, which the literal alone would lose: 38 characters and
// the zero make 39 bytes, and with the 3 bytes of the end marker an empty backup has 42.
const std::string header("Tanzo Software installer backup file.\n\0", 39);
// The same bytes as the start of a record with an empty name: the length 1 in two bytes, low byte
// first, then the name's zero.
const std::string endMarker("\x01\x00\x00", 3);

// The sum is seeded with the length of the data, so the length has to be known before the first
// byte is summed.
uint32_t checksumOf(const std::string& data) {
  return updateChecksum(static_cast<uint32_t>(data.size()), data.data(), data.size());
}

// The lowest byte comes first whatever the host's byte order: 0x11223344 in 4 bytes gives 44 33 22
// 11.
std::string littleEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

// The bytes of one record as the backup lays it out.
std::string record(const std::string& name, const std::string& contents, uint32_t checksum) {
  // The name length counts the terminating zero, so a 10-character name is stored as 11; the size
  // takes 8 bytes and the checksum 4, which puts the contents 14 bytes plus the counted name
  // length after the record's start.
  return littleEndian(name.size() + 1, 2) + name + '\0' + littleEndian(contents.size(), 8) + littleEndian(checksum, 4) +
         contents;
}

std::string errorText(const ErrorChain& chain) {
  char text[1024];
  chain.getText(text, sizeof(text));
  return text;
}

TEST(Checksum, FollowsTheDocumentedExamples) {
  EXPECT_EQ(checksumOf(""), 0u);
  EXPECT_EQ(checksumOf("abc"), 0x63u);
  // The four bytes read as one little-endian word are 0x64636261; the length 4 makes it
  // 0x64636265.
  EXPECT_EQ(checksumOf("abcd"), 0x64636265u);
}

TEST(Checksum, FilesSummedInPiecesMatchTheWholeData) {
  InstallerScratch scratch("installer-checksum");
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 40; ++length) lengths.push_back(length);
  // Lengths on both sides of 0x8000, like the short ones above, meet every remainder modulo 4, so
  // a tail shorter than a word is summed in each possible size.
  for (size_t length = 0x8000 - 5; length <= 0x8000 + 5; ++length) lengths.push_back(length);
  lengths.push_back(3 * 0x8000 + 3);
  std::string data;
  // Without the i / 7 term the bytes would repeat every 256 and all blocks of 0x8000 would be
  // alike, hiding a block summed twice in place of another.
  for (size_t i = 0; i < 3 * 0x8000 + 8; ++i) data += static_cast<char>((i * 131 + i / 7) & 0xff);
  const std::string path = scratch.path("data");
  for (size_t length : lengths) {
    const std::string piece = data.substr(0, length);
    InstallerScratch::writeFile(path, piece);
    EXPECT_EQ(checksumOfFile(path.c_str()), checksumOf(piece)) << length;
  }
  // A missing file sums to 0 just like an empty one; the failed-restore test below builds its
  // record on this.
  EXPECT_EQ(checksumOfFile(scratch.path("missing").c_str()), 0u);
}

class BackupTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& contents) {
    std::string path = scratch.path(name);
    InstallerScratch::writeFile(path, contents);
    return path;
  }

  // Stays ahead of backupPath, whose initializer calls it: members are initialized in the order of
  // their declaration.
  InstallerScratch scratch{"installer-backup"};
  std::string backupPath = scratch.path("backup.bin");
  BackupFile backup;
};

TEST_F(BackupTest, AnEmptyBackupIsHeaderAndEndMarker) {
  backup.openForWrite(backupPath.c_str());
  backup.close();
  EXPECT_EQ(InstallerScratch::readFile(backupPath), header + endMarker);
  EXPECT_EQ(InstallerScratch::readFile(backupPath).size(), 42u);
}

TEST_F(BackupTest, RecordsAreLaidOutFieldByField) {
  const std::string a = file("a.txt", "old contents");
  const std::string empty = file("empty.txt", "");
  // A file that begins with the header text is backed up like any other.
  const std::string lookalike = file("lookalike.bin", header + "x");
  backup.openForWrite(backupPath.c_str());
  EXPECT_TRUE(backup.addFile(a.c_str(), 0x11223344).isEmpty());
  // An empty file's own sum would be 0, so the stored 7 shows that addFile keeps the caller's
  // checksum and does not compute one from the contents it saves.
  EXPECT_TRUE(backup.addFile(empty.c_str(), 7).isEmpty());
  EXPECT_TRUE(backup.addFile(lookalike.c_str(), 9).isEmpty());
  backup.close();
  EXPECT_EQ(InstallerScratch::readFile(backupPath), header + record(a, "old contents", 0x11223344) + record(empty, "", 7) +
                                                        record(lookalike, header + "x", 9) + endMarker);
}

// A failed addFile leaves no byte of its record behind, and further files are refused even if they
// could be read. close still writes the end marker after the last whole record, so what was saved
// before the failure stays restorable.
TEST_F(BackupTest, AFailedRecordIsCutAndPoisonsTheRest) {
  const std::string a = file("a.txt", "kept");
  EXPECT_EQ(errorText(backup.addFile(a.c_str(), 1)), "[BackupFile::addFile] Not in write mode");
  backup.openForWrite(backupPath.c_str());
  ASSERT_TRUE(backup.addFile(a.c_str(), 1).isEmpty());
  ErrorChain missing = backup.addFile(scratch.path("missing.txt").c_str(), 2);
  EXPECT_EQ(errorText(missing), "[BackupFile::addFile] Error opening file");
  EXPECT_EQ(missing.getCode(0), -1);
  EXPECT_EQ(errorText(backup.addFile(a.c_str(), 1)), "[BackupFile::addFile] There is a previous error");
  backup.close();
  EXPECT_EQ(InstallerScratch::readFile(backupPath), header + record(a, "kept", 1) + endMarker);
}

TEST_F(BackupTest, NamesTheRestoreCannotReadBackAreRefused) {
  std::filesystem::create_directories(scratch.path("d"));
  std::string longest = scratch.path("d/");
  // Fills the path up to exactly 510 characters, whatever the length of the scratch folder's name;
  // tooLong is one character past that limit.
  longest += std::string(510 - longest.size(), 'n');
  const std::string tooLong = longest + "n";
  backup.openForWrite(backupPath.c_str());
  EXPECT_EQ(errorText(backup.addFile(tooLong.c_str(), 1)), "[BackupFile::addFile] Error writing file name");
  backup.close();
  EXPECT_EQ(InstallerScratch::readFile(backupPath), header + endMarker);
  // 510 characters are written whole, though no file of that name exists to be opened.
  backup.openForWrite(backupPath.c_str());
  EXPECT_EQ(errorText(backup.addFile(longest.c_str(), 1)), "[BackupFile::addFile] Error opening file");
}

TEST_F(BackupTest, AFileShorterThanItsSizeIsAMismatch) {
  // sysfs reports a fixed size for such a file, usually a page, while a read returns just a few
  // characters, so the size and the contents disagree without another process changing the file.
  const char* path = "/sys/devices/system/cpu/online";
  const std::string contents = InstallerScratch::readFile(path);
  if (!std::filesystem::exists(path) || std::filesystem::file_size(path) <= contents.size())
    GTEST_SKIP() << "no file here is shorter than its reported size";
  backup.openForWrite(backupPath.c_str());
  EXPECT_EQ(errorText(backup.addFile(path, 1)),
            "[BackupFile::addFile] Copy stream mismatch: wanted " + std::to_string(std::filesystem::file_size(path)) +
                " bytes, read " + std::to_string(contents.size()) + ", written " + std::to_string(contents.size()));
  backup.close();
  EXPECT_EQ(InstallerScratch::readFile(backupPath), header + endMarker);
}

// Lets the backup grow to `bytes` only, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Writing past the limit raises SIGXFSZ, which ends the process by default; ignored, it lets
    // the write fail with an error instead. It therefore has to be ignored before the limit is
    // lowered.
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard one again.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so that no write can meet it once the signal's old handling is in
    // force again.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
  }

 private:
  rlimit previous;
  void (*previousHandler)(int);
};

TEST_F(BackupTest, WriteFailuresNameTheFieldThatFailed) {
  const std::string a = file("a.txt", std::string(100, 'a'));
  const size_t recordStart = header.size();
  // The record's start plus the two length bytes, the name and its zero.
  const size_t nameEnd = recordStart + 2 + a.size() + 1;
  struct Case {
    size_t limit;
    const char* message;
  };
  // Each limit ends inside one field: after 1 of the 2 length bytes, 3 of the 8 size bytes, 1 of
  // the 4 checksum bytes and 10 of the 100 content bytes.
  for (const Case& c : {Case{recordStart + 1, "Error writing file name"}, Case{nameEnd + 3, "Error writing file size"},
                        Case{nameEnd + 8 + 1, "Error writing check sum"},
                        Case{nameEnd + 12 + 10, "Error copying stream ("}}) {
    // Opening again also clears the error left by the case before; otherwise addFile would answer
    // with the previous error.
    backup.openForWrite(backupPath.c_str());
    std::string text;
    {
      // The limit ends with this block, before close runs: header and end marker need 42 bytes,
      // while the first case allows 40.
      FileSizeLimit limit(c.limit);
      text = errorText(backup.addFile(a.c_str(), 1));
    }
    // rfind from position 0 tests for a prefix, since the copy message goes on with its byte
    // counts.
    EXPECT_EQ(text.rfind(std::string("[BackupFile::addFile] ") + c.message, 0), 0u) << text;
    EXPECT_EQ(errorText(backup.addFile(a.c_str(), 1)), "[BackupFile::addFile] There is a previous error");
    backup.close();
    EXPECT_EQ(InstallerScratch::readFile(backupPath), header + endMarker) << c.message;
  }
}

TEST_F(BackupTest, OnlyBackupsWithTheirHeaderAreRead) {
  RecordingLog log;
  EXPECT_EQ(backup.openForRead(scratch.path("missing.bin").c_str()), -1);
  EXPECT_EQ(backup.getMode(), BackupFile::Mode::none);
  EXPECT_EQ(backup.restoreFiles(&log, nullptr), -1);
  // One header is cut short, the other has its full length but a single wrong character. Both have
  // to leave the mode at none, which makes restoreFiles refuse.
  for (const std::string& bytes : {header.substr(0, 20), "Tanzo Software installer backup file!\n" + std::string(1, '\0') + endMarker}) {
    InstallerScratch::writeFile(backupPath, bytes);
    EXPECT_EQ(backup.openForRead(backupPath.c_str()), -1);
    EXPECT_EQ(backup.getMode(), BackupFile::Mode::none);
    EXPECT_EQ(backup.restoreFiles(&log, nullptr), -1);
  }
  InstallerScratch::writeFile(backupPath, header + endMarker);
  EXPECT_EQ(backup.openForRead(backupPath.c_str()), 0);
  EXPECT_EQ(backup.restoreFiles(&log, nullptr), 0);
  EXPECT_EQ(log.text, "");
}

// Files left alone do not count as a failure: restoreFiles still returns 0 and names them in the
// log and the wizard's list.
TEST_F(BackupTest, RestorePutsBackOnlyFilesNobodyChanged) {
  struct Installed {
    std::string path;
    std::string old;
    std::string installed;
  };
  std::vector<Installed> files = {{file("same.txt", ""), std::string(70000, 'o'), "installed"},
                                  {file("changed.txt", ""), "old", "installed"},
                                  {file("deleted.txt", ""), "old", "installed"},
                                  {file("wasempty.txt", ""), "", "installed"}};
  backup.openForWrite(backupPath.c_str());
  for (const Installed& f : files) {
    InstallerScratch::writeFile(f.path, f.old);
    // The order matters: addFile reads the old contents while they are still on disk, but takes
    // the checksum of the contents that are about to replace them.
    ASSERT_TRUE(backup.addFile(f.path.c_str(), checksumOf(f.installed)).isEmpty());
    InstallerScratch::writeFile(f.path, f.installed);
  }
  backup.close();
  InstallerScratch::writeFile(files[1].path, "edited by the user");
  // A missing file sums to 0, which is not the saved sum of "installed", so it is skipped and not
  // created anew.
  std::filesystem::remove(files[2].path);

  RecordingLog log;
  RecordingWizard ui;
  ASSERT_EQ(backup.openForRead(backupPath.c_str()), 0);
  EXPECT_EQ(backup.restoreFiles(&log, &ui), 0);
  EXPECT_EQ(InstallerScratch::readFile(files[0].path), files[0].old);
  EXPECT_EQ(InstallerScratch::readFile(files[1].path), "edited by the user");
  EXPECT_FALSE(std::filesystem::exists(files[2].path));
  EXPECT_TRUE(std::filesystem::exists(files[3].path));
  EXPECT_EQ(InstallerScratch::readFile(files[3].path), "");
  EXPECT_EQ(log.text, "Restored " + files[0].path + "\r\nSaved check sum different than existing one for " + files[1].path +
                          "; skipping\r\nSaved check sum different than existing one for " + files[2].path +
                          "; skipping\r\nRestored " + files[3].path + "\r\n");
  std::vector<std::string> expected;
  const char* lines[] = {"Restore ", "Left ", "Left ", "Restore "};
  for (size_t i = 0; i < files.size(); ++i) {
    // Messages are pumped once per record, ahead of its line, for skipped files too.
    expected.push_back("pumpMessages (null) (null) 0 0");
    expected.push_back("addListLine (null) (null) " + std::string(lines[i]) + files[i].path + " 0 0");
  }
  EXPECT_EQ(ui.calls, expected);
  // The three remaining files and the backup itself: the restore leaves no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path("")), {}), 4);
}

// The backup keeps contents only: a restored file takes the permissions of the one it replaces,
// so a program stays runnable and a private file private.
TEST_F(BackupTest, ARestoredFileKeepsThePermissionsOfTheFileItReplaces) {
  for (const fs::perms mode : {fs::perms(0750), fs::perms(0600)}) {
    const std::string path = file("file.txt", "old");
    fs::permissions(path, mode);
    backup.openForWrite(backupPath.c_str());
    ASSERT_TRUE(backup.addFile(path.c_str(), checksumOf("installed")).isEmpty());
    backup.close();
    InstallerScratch::writeFile(path, "installed");
    // The rewrite must not have changed the mode, or the last check would say nothing about the
    // restore.
    ASSERT_EQ(fs::status(path).permissions(), mode);
    ASSERT_EQ(backup.openForRead(backupPath.c_str()), 0);
    EXPECT_EQ(backup.restoreFiles(nullptr, nullptr), 0);
    backup.close();
    EXPECT_EQ(InstallerScratch::readFile(path), "old");
    EXPECT_EQ(fs::status(path).permissions(), mode) << std::oct << static_cast<int>(mode);
  }
}

// A restore that fails also returns 0, and its 0x9000 bytes of contents have to be passed over for
// the next record to be found.
TEST_F(BackupTest, AFailedRestoreIsListedAndTheNextRecordStillRestored) {
  const std::string unreachable = scratch.path("gone/x.txt");
  const std::string b = file("b.txt", "installed");
  // The missing file sums to 0, as its record says, but its folder is gone.
  InstallerScratch::writeFile(backupPath, header + record(unreachable, std::string(0x9000, 'u'), 0) +
                                              record(b, "old b", checksumOf("installed")) + endMarker);
  RecordingLog log;
  RecordingWizard ui;
  ASSERT_EQ(backup.openForRead(backupPath.c_str()), 0);
  EXPECT_EQ(backup.restoreFiles(&log, &ui), 0);
  EXPECT_EQ(ui.listLines, (std::vector<std::string>{"FAILED to restore " + unreachable, "Restore " + b}));
  EXPECT_EQ(InstallerScratch::readFile(b), "old b");
  EXPECT_EQ(log.text.find("Could not restore " + unreachable), 0u);
}

TEST_F(BackupTest, ARecordPastTheEndIsNotRestored) {
  const std::string a = file("a.txt", "installed");
  const std::string full = header + record(a, "old contents", checksumOf("installed"));
  // The record promises 12 bytes of contents and 9 are left. The file's checksum matches, so the
  // missing bytes are the one reason not to restore, and they must be noticed before the file is
  // touched.
  InstallerScratch::writeFile(backupPath, full.substr(0, full.size() - 3));
  RecordingLog log;
  ASSERT_EQ(backup.openForRead(backupPath.c_str()), 0);
  EXPECT_EQ(backup.restoreFiles(&log, nullptr), -1);
  EXPECT_EQ(InstallerScratch::readFile(a), "installed");
  EXPECT_EQ(log.text, "");
}

}  // namespace
