/*
 * Checks the stream classes and copyStream by writing known bytes, moving the position and reading
 * back, comparing return codes, transferred counts and buffer contents. The streams share one
 * interface but differ at the edges, such as the result of a read at the end, the meaning of
 * seekEnd and what closing does to the data, so the expected values here are specific to each
 * class. Most calls report a status and hand the transferred count back through the last pointer,
 * so a status of 0 can still go with a short transfer. The copyStream tests use a recording source
 * to see the size of each read, and the file tests work on real files inside a temporary folder.
 */
#include "foundation/blockmemorystream.h"
#include "foundation/chunkliststream.h"
#include "foundation/memorystream.h"
#include "foundation/stream.h"
#include "foundation/win32filestream.h"

#include "testing/tempfolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The i / 251 term keeps the sequence from repeating every 256 bytes, so data taken from the wrong
// chunk or block shows up. Byte 0 is 0, byte 256 is (1792 + 1) & 0xff = 1, and byte 65536 is 261 &
// 0xff = 5.
std::vector<char> pattern(int size) {
  std::vector<char> bytes(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// ---- MemoryStream ----

class TenByteMemoryStream : public ::testing::Test {
 protected:
  // Each byte holds the digit of its own index, so what a read returns tells where it started. The
  // stream works directly on data, which lets the tests look at the array after a write.
  void SetUp() override {
    for (int i = 0; i < 10; ++i) data[i] = static_cast<char>('0' + i);
    stream.setBuffer(data, 10);
    stream.open();
  }
  char data[10];
  MemoryStream stream;
};

// Valid positions run from 0 to the size inclusive. The two refused seeks leave the position at
// 10, as the final tell shows.
TEST_F(TenByteMemoryStream, SeekToTheSizeIsTheEndAndBeyondFails) {
  EXPECT_EQ(stream.seek(10), 0);
  EXPECT_NE(stream.isEnd(), 0);
  EXPECT_EQ(stream.seek(11), -1);
  EXPECT_EQ(stream.seek(-1), -1);
  EXPECT_EQ(stream.tell(), 10);
}

// A read at the end is an error for this class, while ChunkListStream returns 0 there. The 7 in
// done proves that the failing read still sets the count.
TEST_F(TenByteMemoryStream, ReadAtTheEndFailsWithNothingDone) {
  stream.seek(10);
  char buffer[4];
  int done = 7;
  EXPECT_EQ(stream.read(buffer, 4, &done), -1);
  EXPECT_EQ(done, 0);
}

// The target is size - 1 - offset: offset 0 gives 9 and offset 9 gives 0. Offset 10 would land on
// -1 and offset -1 on the size itself, and both are refused.
TEST_F(TenByteMemoryStream, SeekEndCountsBackFromTheLastByte) {
  EXPECT_EQ(stream.seekEnd(0), 0);
  EXPECT_EQ(stream.tell(), 9);
  EXPECT_EQ(stream.seekEnd(9), 0);
  EXPECT_EQ(stream.tell(), 0);
  EXPECT_EQ(stream.seekEnd(10), -1);
  EXPECT_EQ(stream.seekEnd(-1), -1);
}

// From position 8 only two of the fifteen bytes fit. The call still returns 0, so a caller learns
// of the cut only from done.
TEST_F(TenByteMemoryStream, WriteNeverGrowsTheBuffer) {
  stream.seek(8);
  int done = 0;
  EXPECT_EQ(stream.write("ABCDEFGHIJKLMNO", 15, &done), 0);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(std::string(data, 10), "01234567AB");
  EXPECT_EQ(stream.getSize(), 10);
}

// The read takes bytes 6 to 9 and leaves the position at 10. Going back 3 gives 7, and 4 more
// would be 11, past the size, so that move fails. The zeroed buffer supplies the terminator that
// the string comparison needs.
TEST_F(TenByteMemoryStream, ReadsClampToTheSizeAndSeekRelativeMoves) {
  stream.seek(6);
  char buffer[10] = {};
  int done = 0;
  EXPECT_EQ(stream.read(buffer, 10, &done), 0);
  EXPECT_EQ(done, 4);
  EXPECT_STREQ(buffer, "6789");
  EXPECT_EQ(stream.seekRelative(-3), 0);
  EXPECT_EQ(stream.tell(), 7);
  EXPECT_EQ(stream.seekRelative(4), -1);
}

// SetUp has already opened the stream once, so the count starts at 1 here. Each open needs its own
// close before isOpen returns to 0.
TEST_F(TenByteMemoryStream, CountsOpensAndSupportsNoFlushOrTruncate) {
  EXPECT_EQ(stream.isOpen(), 1);
  stream.open();
  EXPECT_EQ(stream.isOpen(), 2);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(stream.isOpen(), 0);
  EXPECT_EQ(stream.flush(), -1);
  EXPECT_EQ(stream.truncate(), -1);
}

// Writing works here without a call to open. A new allocate also puts the position back to 0, so
// the 3 left by the string does not carry over into the new buffer.
TEST(MemoryStream, AllocateOwnsABufferAndWriteStringOmitsTheTerminator) {
  MemoryStream stream;
  EXPECT_EQ(stream.getSize(), 0);
  stream.allocate(8);
  EXPECT_EQ(stream.getSize(), 8);
  EXPECT_EQ(stream.writeString("abc"), 0);
  EXPECT_EQ(stream.tell(), 3);
  EXPECT_EQ(std::memcmp(stream.getBuffer(), "abc", 3), 0);
  stream.allocate(4);  // frees the first buffer
  EXPECT_EQ(stream.tell(), 0);
}

// ---- Counted data (base operations, on a memory stream) ----

TEST(CountedData, WritingZeroBytesWritesTwoZeroBytes) {
  // The 0xAA fill marks bytes that were not written. Only the two count bytes may change, and the
  // source pointer contributes nothing at length 0.
  unsigned char data[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  MemoryStream stream;
  stream.setBuffer(data, 4);
  int done = 0;
  EXPECT_EQ(stream.writeCounted("x", 0, &done), 0);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[1], 0);
  EXPECT_EQ(data[2], 0xAA);
  EXPECT_EQ(stream.tell(), 2);
}

TEST(CountedData, RoundTripsWithALittleEndianCount) {
  unsigned char data[400] = {};
  MemoryStream stream;
  stream.setBuffer(data, sizeof(data));
  // 300 is 0x012C, so the low byte 44 comes first and the high byte 1 second. The reported total
  // of 302 includes these two count bytes, while length gets the payload size alone.
  std::vector<char> bytes = pattern(300);
  int done = 0;
  EXPECT_EQ(stream.writeCounted(bytes.data(), 300, &done), 0);
  EXPECT_EQ(done, 302);
  EXPECT_EQ(data[0], 300 & 0xff);
  EXPECT_EQ(data[1], 300 >> 8);
  stream.seek(0);
  // 65535 is the largest value a two-byte count can hold. readCounted is given no capacity, so the
  // caller has to provide room for whatever count the stream contains.
  std::vector<char> back(65535);
  short length = -1;
  done = 0;
  EXPECT_EQ(stream.readCounted(back.data(), &length, &done), 0);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(done, 302);
  EXPECT_EQ(std::memcmp(back.data(), bytes.data(), 300), 0);
}

// Not even the two count bytes fit into one byte, and the call reports -1 instead of passing the
// short write off as success.
TEST(CountedData, WriteCountedIntoTooSmallAStreamIsAShortCount) {
  char data[1];
  MemoryStream stream;
  stream.setBuffer(data, 1);
  int done = 0;
  EXPECT_EQ(stream.writeCounted("abc", 3, &done), -1);
}

// 0x10000 needs 17 bits and would be stored as 0 in the two-byte count, and -1 would be stored as
// 65535. The length is therefore refused before the count is written, which the size of 0 confirms
// on a stream that could have grown.
TEST(CountedData, ALengthBeyondTheCountFieldWritesNothing) {
  BlockMemoryStream stream;
  stream.open();
  std::vector<char> bytes(0x10000);
  for (int length : {0x10000, -1}) {
    int done = -1;
    EXPECT_EQ(stream.writeCounted(bytes.data(), length, &done), -1) << length;
    EXPECT_EQ(done, 0);
    EXPECT_EQ(stream.getSize(), 0);
  }
}

// The length is set to 0, replacing the 5, and the position stops right after the count, so the
// following bytes stay unread.
TEST(CountedData, ReadCountedWithAZeroCountReadsNothingMore) {
  unsigned char data[4] = {0, 0, 'a', 'b'};
  MemoryStream stream;
  stream.setBuffer(data, 4);
  char buffer[8];
  short length = 5;
  int done = 0;
  EXPECT_EQ(stream.readCounted(buffer, &length, &done), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(stream.tell(), 2);
}

TEST(CountedData, ReadCountedStringChecksTheCapacity) {
  // Three records lie back to back: count 5 with "abcde" at 0, count 4 with "wxyz" at 7, and a
  // zero count at 13. They take 15 bytes in all.
  unsigned char data[16] = {5, 0, 'a', 'b', 'c', 'd', 'e', 4, 0, 'w', 'x', 'y', 'z', 0, 0};
  MemoryStream stream;
  stream.setBuffer(data, 15);
  char buffer[8] = "-------";
  // The capacity goes in as the room in the buffer and comes out as the string length. Five
  // characters do not fit a capacity of 5 because the terminator needs a place too, while four do.
  // A caller that loops must set it again before each call.
  unsigned short capacity = 5;
  int done = 0;
  EXPECT_EQ(stream.readCountedString(buffer, &capacity, &done), -1);
  EXPECT_EQ(capacity, 5);
  EXPECT_EQ(stream.tell(), 2);  // the count is consumed
  stream.seek(7);
  EXPECT_EQ(stream.readCountedString(buffer, &capacity, &done), 0);
  EXPECT_STREQ(buffer, "wxyz");
  EXPECT_EQ(capacity, 4);
  // Two count bytes and four characters; the terminator is added in the buffer and is not counted.
  EXPECT_EQ(done, 6);
  // A zero count leaves the buffer and the capacity as they were.
  EXPECT_EQ(stream.readCountedString(buffer, &capacity, &done), 0);
  EXPECT_STREQ(buffer, "wxyz");
  EXPECT_EQ(capacity, 4);
}

// A stream without a buffer has size 0, so reading the count itself fails. The length is cleared
// to 0 even then, so a caller does not see its old value.
TEST(CountedData, ReadCountFromAnEmptyStreamReturnsTheReadError) {
  MemoryStream stream;
  char buffer[4];
  short length = 3;
  int done = 0;
  EXPECT_EQ(stream.readCounted(buffer, &length, &done), -1);
  EXPECT_EQ(length, 0);
  char data[1] = {1};
  stream.setBuffer(data, 1);
  EXPECT_EQ(stream.readCounted(buffer, &length, &done), -1);  // one byte only: a short count
}

// ---- ChunkListStream ----

TEST(ChunkListStream, WritesAcrossAChunkBoundaryAndReadsBackAfterOpen) {
  // The first 1000 bytes fill one chunk exactly, and the second chunk appears only when byte 1001
  // arrives. Closing keeps the data, and opening again puts the position at the start, so the read
  // needs no seek.
  ChunkListStream stream(1000);
  ASSERT_EQ(stream.open(), 0);
  std::vector<char> bytes = pattern(1001);
  int done = 0;
  EXPECT_EQ(stream.write(bytes.data(), 1000, &done), 0);
  EXPECT_EQ(done, 1000);
  EXPECT_EQ(stream.chunkCount(), 1);
  EXPECT_EQ(stream.write(bytes.data() + 1000, 1, &done), 0);
  EXPECT_EQ(stream.chunkCount(), 2);
  EXPECT_EQ(stream.getSize(), 1001);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(stream.isOpen(), 0);
  ASSERT_EQ(stream.open(), 0);
  std::vector<char> back(1001);
  EXPECT_EQ(stream.read(back.data(), 1001, &done), 0);
  EXPECT_EQ(done, 1001);
  EXPECT_EQ(back, bytes);
}

// Position 2000 divided by the chunk size gives index 2, but only chunks 0 and 1 exist. The seek
// must still succeed, and the read after it must return 0 with nothing done.
TEST(ChunkListStream, SeekToASizeOnAChunkBoundaryThenReadGivesNothing) {
  ChunkListStream stream(1000);
  stream.open();
  std::vector<char> bytes = pattern(2000);
  int done = 0;
  stream.write(bytes.data(), 2000, &done);
  EXPECT_EQ(stream.seek(2000), 0);
  char buffer[10];
  done = 5;
  EXPECT_EQ(stream.read(buffer, 10, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_NE(stream.isEnd(), 0);
  EXPECT_EQ(stream.seek(2001), -1);
  EXPECT_EQ(stream.seek(-1), -1);
}

TEST(ChunkListStream, SeekFindsTheChunkAndOverwritesInPlace) {
  ChunkListStream stream(100);
  stream.open();
  std::vector<char> bytes = pattern(350);
  int done = 0;
  stream.write(bytes.data(), 350, &done);
  // Position 250 is offset 50 of chunk 2, so the 60 bytes run on into chunk 3. The read ends at
  // 310, and going back 150 gives 160.
  EXPECT_EQ(stream.seek(250), 0);
  char buffer[60];
  EXPECT_EQ(stream.read(buffer, 60, &done), 0);
  EXPECT_EQ(done, 60);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 250, 60), 0);
  EXPECT_EQ(stream.seekRelative(-150), 0);
  EXPECT_EQ(stream.tell(), 160);
  EXPECT_EQ(stream.write("XYZ", 3, &done), 0);
  EXPECT_EQ(stream.getSize(), 350);
  EXPECT_EQ(stream.chunkCount(), 4);
  // Reading from 159 to 163 shows the three new bytes together with the untouched neighbour on
  // each side.
  stream.seek(159);
  char around[5];
  stream.read(around, 5, &done);
  EXPECT_EQ(around[0], bytes[159]);
  EXPECT_EQ(std::string(around + 1, 3), "XYZ");
  EXPECT_EQ(around[4], bytes[163]);
}

// Unlike MemoryStream, the offset is ignored and the position becomes the size, ready for
// appending. The string adds just its two characters, 15 + 2 = 17, with neither count nor
// terminator.
TEST(ChunkListStream, SeekEndGoesToTheSizeWhateverTheOffset) {
  ChunkListStream stream(10);
  stream.open();
  int done = 0;
  stream.write("abcdefghijklmno", 15, &done);
  stream.seek(3);
  EXPECT_EQ(stream.seekEnd(12345), 0);
  EXPECT_EQ(stream.tell(), 15);
  EXPECT_EQ(stream.writeString("pq"), 0);
  EXPECT_EQ(stream.getSize(), 17);
}

// Opening is not counted here as it is in MemoryStream: a second open without a close is refused.
TEST(ChunkListStream, OpenTwiceFailsAndFlushAndTruncateAreUnsupported) {
  ChunkListStream stream(10);
  EXPECT_EQ(stream.isOpen(), 0);
  EXPECT_EQ(stream.open(), 0);
  EXPECT_EQ(stream.open(), -1);
  EXPECT_EQ(stream.flush(), -1);
  EXPECT_EQ(stream.truncate(), -1);
  char buffer[1];
  int done = 3;
  EXPECT_EQ(stream.read(buffer, 1, &done), 0);  // empty: at the end
  EXPECT_EQ(done, 0);
}

// ---- BlockMemoryStream ----

TEST(BlockMemoryStream, SeventyThousandBytesMakeTwoBlocksAndSeekReadsTheRightByte) {
  // A block holds 65536 bytes, so 70000 bytes leave 4464 in the second. Byte 65536 is the first of
  // that block; its pattern value is 5 and that of byte 0 is 0, so reading from the wrong block
  // would be noticed.
  BlockMemoryStream stream;
  ASSERT_EQ(stream.open(), 0);
  std::vector<char> bytes = pattern(70000);
  int done = 0;
  EXPECT_EQ(stream.write(bytes.data(), 70000, &done), 0);
  EXPECT_EQ(done, 70000);
  EXPECT_EQ(stream.blockCount(), 2);
  EXPECT_EQ(stream.getSize(), 70000);
  EXPECT_EQ(stream.seek(65536), 0);
  char byte = 0;
  EXPECT_EQ(stream.read(&byte, 1, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(byte, bytes[65536]);
}

// The read must be limited by the 100 bytes written and not by the room in the block, which is far
// larger.
TEST(BlockMemoryStream, ReadStopsAtTheSize) {
  BlockMemoryStream stream;
  stream.open();
  std::vector<char> bytes = pattern(100);
  int done = 0;
  stream.write(bytes.data(), 100, &done);
  stream.seek(0);
  std::vector<char> back(1000);
  EXPECT_EQ(stream.read(back.data(), 1000, &done), 0);
  EXPECT_EQ(done, 100);
  EXPECT_EQ(std::memcmp(back.data(), bytes.data(), 100), 0);
  EXPECT_NE(stream.isEnd(), 0);
}

// Fault mended: with three blocks the bisection left the last middle (block 1) current.
TEST(BlockMemoryStream, SeekMakesTheBlockHoldingThePositionCurrent) {
  BlockMemoryStream stream;
  stream.open();
  // Stopping 100 bytes short leaves the last block partly filled, so the end of the data differs
  // from the end of the block.
  const int size = 3 * 65536 - 100;
  std::vector<char> bytes = pattern(size);
  int done = 0;
  stream.write(bytes.data(), size, &done);
  ASSERT_EQ(stream.blockCount(), 3);
  ASSERT_EQ(stream.seek(10), 0);
  EXPECT_EQ(stream.currentBlockIndex(), 0);
  // 140000 lies past 2 * 65536 = 131072, so it belongs to block 2.
  ASSERT_EQ(stream.seek(140000), 0);
  EXPECT_EQ(stream.currentBlockIndex(), 2);
  char byte = 0;
  EXPECT_EQ(stream.read(&byte, 1, &done), 0);
  EXPECT_EQ(byte, bytes[140000]);
  // The positions lie on both sides of the two block edges, and the last two jump backwards. A
  // read of three bytes from 65535 or 131071 crosses an edge, and from size - 1 only one byte is
  // left, hence the min below.
  for (int position : {0, 1, 65535, 65536, 65537, 100000, 131071, 131072, 131073, size - 1, 70000, 5}) {
    ASSERT_EQ(stream.seek(position), 0) << position;
    char got[3] = {};
    ASSERT_EQ(stream.read(got, 3, &done), 0) << position;
    ASSERT_EQ(done, std::min(3, size - position)) << position;
    for (int i = 0; i < done; ++i) EXPECT_EQ(got[i], bytes[static_cast<size_t>(position + i)]) << position + i;
  }
}

TEST(BlockMemoryStream, OverwriteAfterSeekLandsInTheRightBlock) {
  BlockMemoryStream stream;
  stream.open();
  std::vector<char> bytes = pattern(3 * 65536);
  int done = 0;
  stream.write(bytes.data(), static_cast<int>(bytes.size()), &done);
  // After the write the last block is already current. Going to 0 first makes the next seek really
  // change blocks, so the overwrite depends on it.
  stream.seek(0);
  stream.seek(2 * 65536 + 5);
  EXPECT_EQ(stream.write("QQ", 2, &done), 0);
  bytes[2 * 65536 + 5] = 'Q';
  bytes[2 * 65536 + 6] = 'Q';
  EXPECT_EQ(stream.getSize(), 3 * 65536);
  stream.seek(0);
  std::vector<char> back(bytes.size());
  stream.read(back.data(), static_cast<int>(back.size()), &done);
  EXPECT_EQ(back, bytes);
}

// The upper half of the position is dropped, so 2^32 + 2 becomes 2 and passes the check against
// the size of 6. As with ChunkListStream, seekEnd ignores its offset.
TEST(BlockMemoryStream, SeekUsesTheLow32BitsAndChecksTheRange) {
  BlockMemoryStream stream;
  stream.open();
  int done = 0;
  stream.write("abcdef", 6, &done);
  EXPECT_EQ(stream.seek((int64_t(1) << 32) + 2), 0);
  EXPECT_EQ(stream.tell(), 2);
  EXPECT_EQ(stream.seek(7), -1);
  EXPECT_EQ(stream.seek(-1), -1);
  EXPECT_EQ(stream.seekEnd(99), 0);
  EXPECT_EQ(stream.tell(), 6);
  EXPECT_EQ(stream.seekRelative(-6), 0);
  EXPECT_EQ(stream.tell(), 0);
}

// Closing discards the contents, in contrast to ChunkListStream, and reopen likewise leaves an
// open stream with no blocks. On a closed stream tell gives -1 but getSize gives 0, and flush
// succeeds even then.
TEST(BlockMemoryStream, ClosedStreamRefusesAndOpenStartsEmpty) {
  BlockMemoryStream stream;
  EXPECT_EQ(stream.isOpen(), 0);
  char buffer[4];
  int done = 9;
  EXPECT_EQ(stream.write("ab", 2, &done), -1);
  EXPECT_EQ(stream.read(buffer, 2, &done), -1);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(stream.close(), -1);
  EXPECT_EQ(stream.open(), 0);
  EXPECT_EQ(stream.open(), -1);
  stream.write("abcd", 4, &done);
  EXPECT_EQ(stream.reopen(), 0);
  EXPECT_EQ(stream.isOpen(), 1);
  EXPECT_EQ(stream.getSize(), 0);
  EXPECT_EQ(stream.blockCount(), 0);
  stream.write("abcd", 4, &done);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(stream.isOpen(), 0);
  EXPECT_EQ(stream.tell(), -1);
  EXPECT_EQ(stream.getSize(), 0);
  EXPECT_EQ(stream.flush(), 0);
  EXPECT_EQ(stream.truncate(), -1);
  EXPECT_EQ(stream.unsupported(5), -1);
}

// This class puts a four-byte length before the characters, so "Kelo" takes 4 + 4 = 8 bytes. The
// other streams tested here write the characters alone, so the same call produces different data
// depending on the stream.
TEST(BlockMemoryStream, WriteStringPutsALittleEndianCountFirst) {
  BlockMemoryStream stream;
  stream.open();
  EXPECT_EQ(stream.writeString("Kelo"), 0);
  EXPECT_EQ(stream.getSize(), 8);
  stream.seek(0);
  unsigned char back[8];
  int done = 0;
  stream.read(back, 8, &done);
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(back[1] | back[2] | back[3], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back + 4), 4), "Kelo");
  BlockMemoryStream closed;
  EXPECT_EQ(closed.writeString("x"), -1);
}

// ---- copyStream ----

// A source of endless bytes that records how much each read asked for; can fail or run dry.
class RecordingSource : public MemoryStream {
 public:
  // The request is recorded before the failure check, so a failing read is listed too. A short or
  // dry read returns 0 and shows only in done, which is what copyStream has to recognise.
  int read(void* buffer, int length, int* done) override {
    asked.push_back(length);
    if (failWith != 0) {
      *done = 0;
      return failWith;
    }
    // The minimum is taken in 64 bits because available can exceed an int. The result is at most
    // length, so it fits.
    int count = std::min<int64_t>(length, available);
    std::memset(buffer, 'r', static_cast<size_t>(count));
    available -= count;
    *done = count;
    return 0;
  }
  std::vector<int> asked;
  int64_t available = INT64_MAX;
  int failWith = 0;
};

// A chunk size of 0 selects the default. 0x10001 splits into 0x8000 + 0x8000 + 1: the last request
// is cut to what remains, so the source is not read beyond the count asked for.
TEST(CopyStream, DefaultChunkIs0x8000) {
  RecordingSource from;
  ChunkListStream to(4096);
  to.open();
  int64_t bytesRead = -1, bytesWritten = -1;
  EXPECT_EQ(copyStream(&to, &from, 0x10001, &bytesRead, &bytesWritten, 0), 0);
  EXPECT_EQ(from.asked, (std::vector<int>{0x8000, 0x8000, 1}));
  EXPECT_EQ(bytesRead, 0x10001);
  EXPECT_EQ(bytesWritten, 0x10001);
  EXPECT_EQ(to.getSize(), 0x10001);
}

// The total of 2^40 is far above the limit, so the clamp alone determines the request. The source
// holds only 10 bytes, which ends the copy after one read.
TEST(CopyStream, ChunkIsClampedTo0x2000000) {
  RecordingSource from;
  from.available = 10;
  BlockMemoryStream to;
  to.open();
  int64_t bytesRead = 0, bytesWritten = 0;
  EXPECT_EQ(copyStream(&to, &from, int64_t(1) << 40, &bytesRead, &bytesWritten, 0x7fffffff), 0);
  EXPECT_EQ(from.asked, (std::vector<int>{0x2000000}));
  EXPECT_EQ(bytesRead, 10);
  EXPECT_EQ(bytesWritten, 10);
}

// The second read delivers 36 of 64 bytes, and no third one follows. The result is still 0, so a
// caller that needs all 1000 bytes must compare the counts.
TEST(CopyStream, AShortReadEndsTheCopy) {
  RecordingSource from;
  from.available = 100;
  BlockMemoryStream to;
  to.open();
  int64_t bytesRead = 0, bytesWritten = 0;
  EXPECT_EQ(copyStream(&to, &from, 1000, &bytesRead, &bytesWritten, 64), 0);
  EXPECT_EQ(from.asked, (std::vector<int>{64, 64}));
  EXPECT_EQ(bytesRead, 100);
  EXPECT_EQ(bytesWritten, 100);
}

// The source's own code 5 is passed on unchanged. In the second case the 10 bytes have already
// been taken from the source when the write fails, so bytesRead and bytesWritten differ and the
// source has moved on.
TEST(CopyStream, ReportsTheFirstErrorOfEitherStream) {
  RecordingSource from;
  from.failWith = 5;
  BlockMemoryStream to;
  to.open();
  int64_t bytesRead = 0, bytesWritten = 0;
  EXPECT_EQ(copyStream(&to, &from, 10, &bytesRead, &bytesWritten, 0), 5);
  RecordingSource plenty;
  BlockMemoryStream closed;
  EXPECT_EQ(copyStream(&closed, &plenty, 10, &bytesRead, &bytesWritten, 0), -1);
  EXPECT_EQ(bytesRead, 10);
  EXPECT_EQ(bytesWritten, 0);
}

// The first 64 bytes fit and 36 of the next 64 do. MemoryStream returns 0 for such a partial
// write, so copyStream itself has to compare the counts and turn the difference into -1.
TEST(CopyStream, AShortWriteEndsTheCopyWithoutReadingPastTheCount) {
  RecordingSource from;
  char data[100];
  MemoryStream to;
  to.setBuffer(data, sizeof(data));
  int64_t bytesRead = 0, bytesWritten = 0;
  EXPECT_EQ(copyStream(&to, &from, 300, &bytesRead, &bytesWritten, 64), -1);
  EXPECT_EQ(bytesWritten, 100);
  EXPECT_LE(bytesRead, 300);
  EXPECT_EQ(from.asked, (std::vector<int>{64, 64}));
}

// The target is not open, so a write to it would fail; the result 0 shows that none is tried. Both
// counts are cleared from 3 although nothing is copied.
TEST(CopyStream, NothingToCopyReturnsAtOnce) {
  RecordingSource from;
  BlockMemoryStream to;
  int64_t bytesRead = 3, bytesWritten = 3;
  EXPECT_EQ(copyStream(&to, &from, 0, &bytesRead, &bytesWritten, 0), 0);
  EXPECT_EQ(copyStream(&to, &from, -5, &bytesRead, &bytesWritten, 0), 0);
  EXPECT_TRUE(from.asked.empty());
  EXPECT_EQ(bytesRead, 0);
  EXPECT_EQ(bytesWritten, 0);
}

TEST(CopyStream, CopiesBetweenRealStreams) {
  std::vector<char> bytes = pattern(100000);
  BlockMemoryStream from;
  from.open();
  int done = 0;
  from.write(bytes.data(), 100000, &done);
  // Writing leaves the position at the end, so without this seek the copy would find nothing to
  // read.
  from.seek(0);
  ChunkListStream to(1000);
  to.open();
  int64_t bytesRead = 0, bytesWritten = 0;
  // Pieces of 3000 bytes match neither side: the 22nd covers 63000 to 66000 and crosses the block
  // edge at 65536, and each full piece spreads over several chunks of 1000. The last piece is 1000
  // bytes.
  EXPECT_EQ(copyStream(&to, &from, 100000, &bytesRead, &bytesWritten, 3000), 0);
  EXPECT_EQ(bytesWritten, 100000);
  to.close();
  to.open();
  std::vector<char> back(100000);
  to.read(back.data(), 100000, &done);
  EXPECT_EQ(back, bytes);
}

// ---- Win32FileStream ----

class FileStream : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  // The name is a full path, as path() returns it. The temporary stream closes at the end of the
  // statement, so the text is in the file before the stream under test opens it. Binary mode keeps
  // the bytes unchanged.
  void writeText(const std::string& name, const std::string& text) const {
    std::ofstream(name, std::ios::binary) << text;
  }
  std::string readText(const std::string& name) const {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TempFolder temp_{"filestream"};
  // This is built from temp_, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  std::string folder_ = temp_.path();
};

// setFile only stores the name and modes, and open() uses them. They survive a close, which is why
// the second open needs no arguments.
TEST_F(FileStream, DefaultDispositionOpensOrCreates) {
  Win32FileStream stream;
  stream.setFile(path("a").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 2);
  EXPECT_EQ(stream.open(), 0);
  EXPECT_EQ(stream.isOpen(), 1);
  EXPECT_EQ(stream.writeString("hello"), 0);
  EXPECT_EQ(stream.getSize(), 5);
  EXPECT_NE(stream.isEnd(), 0);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(stream.isOpen(), 0);
  EXPECT_EQ(stream.open(), 0);  // opens the existing file, keeping it
  EXPECT_EQ(stream.getSize(), 5);
  EXPECT_EQ(stream.close(), 0);
}

// Disposition 3 empties the existing file, and 1 refuses a missing one without creating it.
// Disposition 2 may create a file but not its folder, so a missing folder is a different error.
TEST_F(FileStream, DispositionThreeEmptiesAndOthersNeedAnExistingFile) {
  writeText(path("a"), "contents");
  Win32FileStream stream;
  EXPECT_EQ(stream.openFile(path("a").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 3), 0);
  EXPECT_EQ(stream.getSize(), 0);
  stream.close();
  EXPECT_EQ(stream.openFile(path("missing").c_str(), GENERIC_READ, FILE_SHARE_READ, 1), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(stream.isOpen(), 0);
  EXPECT_FALSE(fs::exists(path("missing")));
  EXPECT_EQ(stream.openFile(path("nofolder/x").c_str(), GENERIC_READ, FILE_SHARE_READ, 2), ERROR_PATH_NOT_FOUND);
}

// Operations that return a status give the system error code, while getSize and tell return a
// number and use -1 instead. The failed open is what leaves the stream without a handle.
TEST_F(FileStream, WithoutAHandleEveryOperationFailsWithInvalidHandle) {
  Win32FileStream stream;
  ASSERT_EQ(stream.openFile(path("missing").c_str(), GENERIC_READ, FILE_SHARE_READ, 0), ERROR_FILE_NOT_FOUND);
  char buffer[4];
  int done = 3;
  EXPECT_EQ(stream.read(buffer, 4, &done), ERROR_INVALID_HANDLE);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(stream.write("ab", 2, &done), ERROR_INVALID_HANDLE);
  EXPECT_EQ(stream.flush(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(stream.seek(0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(stream.seekRelative(1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(stream.seekEnd(0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(stream.truncate(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(stream.getSize(), -1);
  EXPECT_EQ(stream.tell(), -1);
  EXPECT_EQ(stream.close(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(stream.isOpen(), 0);
}

TEST_F(FileStream, SeeksReadsAndTruncates) {
  writeText(path("a"), "0123456789");
  Win32FileStream stream;
  ASSERT_EQ(stream.openFile(path("a").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0), 0);
  EXPECT_EQ(stream.seek(4), 0);
  EXPECT_EQ(stream.tell(), 4);
  EXPECT_EQ(stream.seekRelative(2), 0);
  EXPECT_EQ(stream.tell(), 6);
  // Here the offset is added to the size, 10 - 3 = 7, so going back takes a negative value,
  // whereas MemoryStream takes a positive one.
  EXPECT_EQ(stream.seekEnd(-3), 0);
  EXPECT_EQ(stream.tell(), 7);
  char buffer[8] = {};
  int done = 0;
  EXPECT_EQ(stream.read(buffer, 8, &done), 0);
  EXPECT_EQ(done, 3);
  EXPECT_STREQ(buffer, "789");
  EXPECT_EQ(stream.read(buffer, 8, &done), 0);  // at the end: nothing, no error
  EXPECT_EQ(done, 0);
  // From position 10 this would lead to -10.
  EXPECT_EQ(stream.seekRelative(-20), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(stream.seek(5), 0);
  // The file is cut at the current position, so the seek to 5 decides that "01234" remains.
  EXPECT_EQ(stream.truncate(), 0);
  EXPECT_EQ(stream.getSize(), 5);
  EXPECT_EQ(stream.flush(), 0);
  stream.close();
  EXPECT_EQ(readText(path("a")), "01234");
}

TEST_F(FileStream, PositionsBeyondFourGigabytes) {
  Win32FileStream stream;
  ASSERT_EQ(stream.openWrite(path("big").c_str(), 0), 0);
  // The low 32 bits of this position are just 10, so a place where the upper half got lost would
  // give 10 instead. One byte written there makes the size far + 1.
  const int64_t far = (int64_t(1) << 32) + 10;
  EXPECT_EQ(stream.seek(far), 0);
  EXPECT_EQ(stream.tell(), far);
  int done = 0;
  EXPECT_EQ(stream.write("z", 1, &done), 0);
  EXPECT_EQ(stream.getSize(), far + 1);
  EXPECT_EQ(stream.getFileSize(path("big").c_str()), far + 1);
  stream.close();
}

// A second argument of 1 keeps the contents and starts at their end, here 5. With 0 the file is
// emptied first.
TEST_F(FileStream, OpenWriteAppendsOrEmpties) {
  writeText(path("log"), "first");
  Win32FileStream stream;
  ASSERT_EQ(stream.openWrite(path("log").c_str(), 1), 0);
  EXPECT_EQ(stream.tell(), 5);
  EXPECT_EQ(stream.writeString("+second"), 0);
  stream.close();
  EXPECT_EQ(readText(path("log")), "first+second");
  ASSERT_EQ(stream.openWrite(path("log").c_str(), 0), 0);
  EXPECT_EQ(stream.getSize(), 0);
  stream.writeString("new");
  stream.close();
  EXPECT_EQ(readText(path("log")), "new");
}

TEST_F(FileStream, GetFileSizeUsesADirectorySearch) {
  writeText(path("sized"), std::string(1234, 'q'));
  Win32FileStream stream;
  EXPECT_EQ(stream.getFileSize(path("sized").c_str()), 1234);
  EXPECT_EQ(stream.getFileSize(path("none").c_str()), -1);
  EXPECT_EQ(stream.isOpen(), 0);
}

// Opening the second file replaces the first handle, so one close is enough. This differs from
// MemoryStream, where opens add up.
TEST_F(FileStream, ReopeningKeepsOneHandle) {
  Win32FileStream stream;
  ASSERT_EQ(stream.openWrite(path("a").c_str(), 0), 0);
  ASSERT_EQ(stream.openWrite(path("b").c_str(), 0), 0);
  EXPECT_EQ(stream.isOpen(), 1);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_EQ(stream.isOpen(), 0);
}

// Fault mended: names longer than 259 characters were cut to 259 and a different file was
// opened. Here the cut name is an existing file, which must stay untouched.
TEST_F(FileStream, OverlongNamesFailInsteadOfOpeningTheCutName) {
  // The filler brings the path to exactly 259 characters: a folder name of 20 gives 20 + 1 + 238.
  // The folder name must be shorter than 259, since the subtraction is unsigned.
  std::string cut = folder_ + "/" + std::string(259 - folder_.size() - 1, 'n');
  ASSERT_EQ(cut.size(), 259u);
  writeText(cut, "keep me");
  std::string overlong = cut + "x";
  Win32FileStream stream;
  // Mode 0 empties the file it opens, so using the cut name would wipe "keep me". The same error
  // must also be available through GetLastError.
  EXPECT_EQ(stream.openWrite(overlong.c_str(), 0), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(stream.isOpen(), 0);
  EXPECT_EQ(stream.close(), ERROR_INVALID_HANDLE);  // no handle kept
  EXPECT_EQ(stream.openFile(overlong.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 3),
            ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(stream.isOpen(), 0);
  // setFile returns no status to check here, so the overlong name is reported by the open that
  // follows.
  stream.setFile((overlong + "yz").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 2);
  EXPECT_EQ(stream.open(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(stream.isOpen(), 0);
  EXPECT_EQ(readText(cut), "keep me");
  // A name of exactly 259 characters still opens.
  EXPECT_EQ(stream.openFile(cut.c_str(), GENERIC_READ, FILE_SHARE_READ, 0), 0);
  EXPECT_EQ(stream.getSize(), 7);
  stream.close();
}

TEST_F(FileStream, DrivePathsGoThroughTheMapping) {
  const char* old = std::getenv("KELO_DRIVE_ROOT");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // the variable.
  std::string oldRoot = old ? old : "";
  setenv("KELO_DRIVE_ROOT", folder_.c_str(), 1);
  Win32FileStream stream;
  int opened = stream.openWrite("c:\\kelo_scene.kls", 0);
  if (opened == 0) {
    stream.writeString("scene");
    stream.close();
  }
  // The variable is restored before the assertion, because a failing ASSERT leaves the function at
  // once and later tests would then see the changed root. An unset variable is removed again, not
  // set to an empty string.
  if (old)
    setenv("KELO_DRIVE_ROOT", oldRoot.c_str(), 1);
  else
    unsetenv("KELO_DRIVE_ROOT");
  ASSERT_EQ(opened, 0);
  // The drive letter becomes a folder below the root and the backslash a separator, so
  // c:\kelo_scene.kls ends up as c/kelo_scene.kls. The test does not create the folder c itself.
  EXPECT_EQ(readText(folder_ + "/c/kelo_scene.kls"), "scene");
}

}  // namespace
