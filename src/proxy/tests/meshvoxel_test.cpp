// Voxel blocks and channels: the checksum, the byte layout of a block, the read back in id order,
// the channel lookups and typed views, and blocks that are cut short or lie about their sizes.
#include "proxy/meshvoxel.h"

#include "foundation/memorystream.h"
#include "proxytestvoxels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The block that voxel.write produces.
std::vector<unsigned char> blockOf(const MeshVoxel& voxel) {
  // 64 KiB of room for the write. The returned vector is sized by tell(), so the unused rest of
  // the buffer stays out of comparisons.
  MemoryStream stream;
  stream.allocate(1 << 16);
  // EXPECT rather than ASSERT, because ASSERT can only leave a function that returns void.
  EXPECT_TRUE(voxel.write(&stream));
  const auto* start = static_cast<const unsigned char*>(stream.getBuffer());
  return std::vector<unsigned char>(start, start + stream.tell());
}

// Reads a voxel from the bytes; the read's error text, or "" when the block came whole.
std::string readBlock(MeshVoxel& voxel, std::vector<unsigned char> bytes) {
  // The stream works on this call's own copy of the bytes, which is gone on return. Callers go on
  // to inspect the channels afterwards, so the voxel must hold its data itself and not point into
  // the buffer.
  MemoryStream stream;
  stream.setBuffer(bytes.data(), static_cast<int>(bytes.size()));
  const char* error = voxel.read(&stream);
  return error ? error : "";
}

// The channel must already have room for the bytes. Empty input is skipped because memcpy must not
// be given a null pointer even for a length of zero, and a channel without elements may have no
// data.
void setBytes(VoxelChannel& channel, const std::string& bytes) {
  if (!bytes.empty()) std::memcpy(channel.data, bytes.data(), bytes.size());
}

}  // namespace

TEST(VoxelChannel, ChecksumSumsHeaderWordsAndTrailingBytes) {
  struct Case {
    uint32_t elementSize, count;
    uint16_t id, linked;
    uint32_t flags;
    std::string data;
    uint32_t expected;
  };
  // The sum starts with element size, count, id, linked id and flags, then adds the data as
  // little-endian 32-bit words and the leftover bytes one at a time. "abc" has no whole word: 1 +
  // 3 + 97 + 98 + 99 = 298. Five bytes make one word, 0x04030201, plus a single 5. In the last
  // case each word of ff bytes counts as -1, hence the - 2.
  const Case cases[] = {
      {1, 3, 0, 0, 0, "abc", 298},
      {4, 2, 0, 0, 0, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), 6u + 0x04030201u + 0x08070605u},
      {5, 1, 0, 0, 0, std::string("\x01\x02\x03\x04\x05", 5), 6u + 0x04030201u + 5u},
      {12, 0, 9, 0, 1, "", 22},
      // The words wrap around modulo 2^32.
      {4, 2, 1, 2, 8, std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8), 4u + 2 + 1 + 2 + 8 - 2},
  };
  for (const Case& c : cases) {
    VoxelChannel channel;
    // A failed init must end the test here, since setBytes writes straight into the channel's
    // data.
    ASSERT_TRUE(channel.init(c.elementSize, c.count, c.id, c.linked, c.flags, true));
    setBytes(channel, c.data);
    EXPECT_EQ(c.expected, channel.checksum()) << c.data.size() << " data bytes";
  }
}

TEST(MeshVoxel, WritesBlockFieldByField) {
  MeshVoxel voxel;
  voxel.setNumChannels(2);
  ASSERT_TRUE(voxel.getChannel(0).init(1, 3, 7, 2, voxelChannelVoxelWide, true));
  setBytes(voxel.getChannel(0), "abc");
  voxel.getChannel(1).init(12, 0, 9, 0, voxelChannelPerVertex, true);
  // Fields are little-endian, and all headers come before any data, all data before any checksum.
  // Nothing is padded: the three data bytes end at offset 39 and the checksums start right there.
  // The first sum is 311 = 256 + 55, so its bytes are 55, 1, 0, 0.
  const std::vector<unsigned char> expected = {
      2, 0, 0, 0,                                                        // channel count
      1, 0, 0, 0, 3, 0, 0, 0, 7, 0, 2, 0, 4, 0, 0, 0,                    // header of "abc"
      12, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0,                   // header of the empty channel
      'a', 'b', 'c',                                                     // data
      1 + 3 + 7 + 2 + 4 + 97 + 98 + 99 - 256, 1, 0, 0,                  // checksums
      12 + 9 + 1, 0, 0, 0};
  EXPECT_EQ(expected, blockOf(voxel));
}

TEST(MeshVoxel, ReadsBackEveryChannelSortedById) {
  MeshVoxel written;
  fillTestVoxel(written, 5, 3);
  // The source has to be out of order, or the sorted result below would prove nothing about the
  // read.
  EXPECT_FALSE(written.isSorted());
  MeshVoxel read;
  EXPECT_EQ("", readBlock(read, blockOf(written)));
  EXPECT_TRUE(read.isSorted());
  const std::vector<uint16_t> sorted = {0, 1, 3, 4, 5, 6, 1001, 2001};
  EXPECT_EQ(sorted, channelIds(read));
  for (uint16_t id : sorted) {
    SCOPED_TRACE(id);
    // Channels are matched by id because their positions differ between the two voxels.
    const VoxelChannel* a = written.findChannel(id);
    const VoxelChannel* b = read.findChannel(id);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->linkedId, b->linkedId);
    EXPECT_EQ(a->flags, b->flags);
    // Equal sizes are required before the memcmp, which reads a's byte count from both buffers.
    ASSERT_EQ(a->byteSize(), b->byteSize());
    EXPECT_EQ(0, std::memcmp(a->data, b->data, a->byteSize()));
  }
  EXPECT_EQ(5, read.getNumFaces());
  // The typed views hand out the channel's own data pointer, not a copy.
  EXPECT_EQ(read.findChannel(0)->data, read.getVertices());
  EXPECT_EQ(read.findChannel(1)->data, read.getFaces());
  ASSERT_NE(nullptr, read.getInfo());
  EXPECT_EQ(1u, read.getInfo()->mirrored);
  EXPECT_EQ(0.5f, read.getInfo()->wireColor[0]);
  // The voxel, eight channels and their data.
  uint64_t bytes = 0;
  for (uint16_t id : sorted) bytes += read.findChannel(id)->byteSize();
  EXPECT_EQ(32 + 8 * 20 + bytes, read.getMemUsage());
}

TEST(MeshVoxel, FindsChannelsInListOrderOrByBinarySearch) {
  MeshVoxel voxel;
  EXPECT_EQ(nullptr, voxel.findChannel(0));
  voxel.setNumChannels(4);
  const uint16_t ids[] = {5, 2, 5, 9};
  // The element count doubles as a tag: the two channels with id 5 get counts 0 and 2, which tells
  // them apart after sorting.
  for (int i = 0; i < 4; ++i) voxel.getChannel(i).init(4, uint32_t(i), ids[i], 0, voxelChannelVoxelWide, true);
  // Unsorted: the first of equal ids.
  EXPECT_EQ(&voxel.getChannel(0), voxel.findChannel(5));
  EXPECT_EQ(nullptr, voxel.findChannel(3));
  MeshVoxel read;
  readBlock(read, blockOf(voxel));
  const std::vector<uint16_t> sorted = {2, 5, 5, 9};
  EXPECT_EQ(sorted, channelIds(read));
  // Sorted: the last of equal ids, which keep their written order.
  ASSERT_NE(nullptr, read.findChannel(5));
  EXPECT_EQ(2u, read.findChannel(5)->elementCount);
  // One id below the range, one in each gap that follows (between 2 and 5, between 5 and 9), and
  // two above, up to the largest 16-bit id.
  for (uint16_t absent : {0, 3, 6, 10, 65535}) EXPECT_EQ(nullptr, read.findChannel(absent)) << absent;
  EXPECT_EQ(9, read.findChannel(9)->id);
  EXPECT_EQ(2, read.findChannel(2)->id);
  MeshVoxel empty;
  // A voxel without channels still writes a block, its channel count of zero. Reading it must
  // leave a sorted voxel whose search copes with an empty list.
  readBlock(empty, blockOf(MeshVoxel()));
  EXPECT_TRUE(empty.isSorted());
  EXPECT_EQ(nullptr, empty.findChannel(0));
}

TEST(MeshVoxel, TypedViewsRefuseChannelsOfAnotherElementSize) {
  MeshVoxel voxel;
  voxel.setNumChannels(3);
  // All three channels carry the right id and have data, so the element size alone is what makes
  // the views turn them down.
  voxel.getChannel(0).init(4, 3, voxelChannelVertexPositions, 1, voxelChannelPerVertex, true);
  voxel.getChannel(1).init(8, 2, voxelChannelFaceIndices, 0, voxelChannelFaces, true);
  voxel.getChannel(2).init(4, 1, voxelChannelInfo, 0, voxelChannelVoxelWide, true);
  EXPECT_EQ(nullptr, voxel.getVertices());
  EXPECT_EQ(nullptr, voxel.getFaces());
  // The face count follows the view: it is 0 although the channel holds 2 elements, so a loop over
  // the faces does not touch the null pointer.
  EXPECT_EQ(0, voxel.getNumFaces());
  EXPECT_EQ(nullptr, voxel.getInfo());
}

// A channel that failed to read keeps its element count; the views must not offer it.
TEST(MeshVoxel, TypedViewsTreatChannelsWithoutDataAsAbsent) {
  MeshVoxel written;
  fillTestVoxel(written, 4, 2);
  std::vector<unsigned char> block = blockOf(written);
  // Cut in the first channel's data (channel 2001): every channel stays without data.
  block.resize(4 + 8 * 16 + 10);
  MeshVoxel read;
  EXPECT_EQ("a channel's data run past the end of the file", readBlock(read, block));
  ASSERT_NE(nullptr, read.findChannel(voxelChannelFaceIndices));
  // The count comes from the headers, which are read before any data, so it survives the cut.
  EXPECT_EQ(4u, read.findChannel(voxelChannelFaceIndices)->elementCount);
  EXPECT_EQ(nullptr, read.getFaces());
  EXPECT_EQ(0, read.getNumFaces());
  EXPECT_EQ(nullptr, read.getVertices());
  EXPECT_EQ(nullptr, read.getInfo());
  // Without data only the fixed part is counted: 32 + 160 = 192.
  EXPECT_EQ(32u + 8 * 20, read.getMemUsage());
}

TEST(MeshVoxel, ChannelThatLostItsDataIsWrittenEmpty) {
  MeshVoxel voxel;
  fillTestVoxel(voxel, 2, 1);
  VoxelChannel& faces = *voxel.findChannel(voxelChannelFaceIndices);
  faces.freeData();
  MeshVoxel read;
  EXPECT_EQ("", readBlock(read, blockOf(voxel)));
  ASSERT_NE(nullptr, read.findChannel(voxelChannelFaceIndices));
  // The header must say zero elements when no data follow. With the old count, a reader would take
  // the next channel's bytes for faces.
  EXPECT_EQ(0u, read.findChannel(voxelChannelFaceIndices)->elementCount);
  EXPECT_EQ(0, read.getNumFaces());
  // The channels after it are where their headers say.
  EXPECT_EQ(0, std::memcmp(voxel.getVertices(), read.getVertices(), 4 * 12));
}

TEST(MeshVoxel, DamagedBlocksKeepWhatCouldBeRead) {
  MeshVoxel source;
  source.setNumChannels(2);
  source.getChannel(0).init(4, 2, 9, 0, voxelChannelVoxelWide, true);
  setBytes(source.getChannel(0), "abcdefgh");
  source.getChannel(1).init(4, 1, 3, 0, voxelChannelVoxelWide, true);
  setBytes(source.getChannel(1), "wxyz");
  const std::vector<unsigned char> block = blockOf(source);
  // Offsets used below: count at 0, headers at 4 and 20, "abcdefgh" at 36, "wxyz" at 44, checksums
  // at 48, end at 56.
  ASSERT_EQ(4u + 32 + 12 + 8, block.size());
  const auto cut = [&](size_t size) { return std::vector<unsigned char>(block.begin(), block.begin() + size); };
  const auto patched = [&](size_t at, uint32_t value) {
    std::vector<unsigned char> bytes = block;
    putU32(bytes, at, value);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string error;
    // Channel ids in order, and which of them have data.
    std::vector<uint16_t> ids;
    std::vector<bool> withData;
  };
  // The ids are written as 9, 3 but listed as 3, 9, since even a damaged block ends up sorted; the
  // second flag therefore belongs to the first data. Once one channel's data do not fit, the ones
  // after it stay empty too. Both patched sizes multiply to exactly 2^32 (4 x 0x40000000 and
  // 0x80000000 x 2), which would wrap to 0 in 32 bits and seem to fit.
  const Case cases[] = {
      {"nothing", {}, "the voxel block ends before its channel count", {}, {}},
      {"cut in the count", cut(3), "the voxel block ends before its channel count", {}, {}},
      {"cut in the headers", cut(20), "the voxel block's channel count does not fit the file", {}, {}},
      {"negative count", patched(0, 0xffffffffu), "the voxel block's channel count does not fit the file", {}, {}},
      {"count beyond the file", patched(0, 0x7fffffffu), "the voxel block's channel count does not fit the file", {}, {}},
      {"cut in the first data", cut(40), "a channel's data run past the end of the file", {3, 9}, {false, false}},
      {"cut in the second data", cut(46), "a channel's data run past the end of the file", {3, 9}, {false, true}},
      {"first element count beyond the file", patched(8, 0x40000000u), "a channel's data run past the end of the file",
       {3, 9}, {false, false}},
      {"element size and count that overflow 32 bits", patched(4, 0x80000000u),
       "a channel's data run past the end of the file", {3, 9}, {false, false}},
      // The checksums are never verified, so a block cut in them keeps all its data.
      {"cut in the checksums", cut(50), "", {3, 9}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshVoxel voxel;
    EXPECT_EQ(c.error, readBlock(voxel, c.bytes));
    // The voxel keeps the error that read returned; a null pointer, meaning no error, is compared
    // as an empty string.
    EXPECT_EQ(c.error, voxel.getReadError() ? std::string(voxel.getReadError()) : std::string());
    EXPECT_EQ(c.ids, channelIds(voxel));
    for (size_t i = 0; i < c.withData.size(); ++i) EXPECT_EQ(c.withData[i], voxel.getChannel(int(i)).data != nullptr);
    // Index 1 is channel 9 in id order. Its data must be intact even when the channel after it in
    // the file was cut.
    if (!c.withData.empty() && c.withData[1]) {
      EXPECT_EQ(0, std::memcmp(voxel.findChannel(9)->data, "abcdefgh", 8));
    }
  }
}
