// The file writer that every voxel source shares: the byte layout of header and table, the file
// built voxel by voxel, the union box, and writes that fail.
#include "proxy/meshvoxelsource.h"

#include "foundation/memorystream.h"
#include "proxytestvoxels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> written(MemoryStream& stream) {
  const auto* start = static_cast<const unsigned char*>(stream.getBuffer());
  return std::vector<unsigned char>(start, start + stream.getSize());
}

// Count, headers, data and checksums.
uint64_t blockSize(const MeshVoxel& voxel) {
  uint64_t size = 4 + 20 * uint64_t(voxel.getNumChannels());
  for (int i = 0; i < voxel.getNumChannels(); ++i) size += voxel.getChannel(i).byteSize();
  return size;
}

float getF32(const std::vector<unsigned char>& bytes, size_t at) {
  const uint32_t bits = getU32(bytes, at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

TEST(MeshVoxelSource, EmptySourceWritesSixteenBytes) {
  TestVoxelSource source;
  MemoryStream stream;
  stream.allocate(16);
  EXPECT_EQ(1, source.writeFile(&stream));
  const std::vector<unsigned char> expected = {'k', 'e', 'l', 'o', 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(expected, written(stream));
  KUtils::Box box;
  source.getBBox(box);
  EXPECT_EQ(1e20f, box.pmin.x);
  EXPECT_EQ(-1e20f, box.pmax.z);
}

TEST(MeshVoxelSource, WritesHeaderBlocksAndTable) {
  TestVoxelSource source;
  source.add(3, 1, meshVoxelGeometry);
  source.add(1, 8, meshVoxelPreview | 0x100);
  const std::string path = proxyTempPath("layout.klmesh");
  ASSERT_EQ(1, source.saveToFile(path.c_str()));
  EXPECT_EQ(0, source.held);
  EXPECT_EQ(2, source.taken);
  const std::vector<unsigned char> file = readBytes(path);
  ASSERT_GE(file.size(), 16u);
  EXPECT_EQ(0, std::memcmp(file.data(), "kelo", 4));
  const uint64_t table = getU64(file, 4);
  ASSERT_EQ(file.size(), table + 4 + 2 * 36) << "nothing follows the table";
  EXPECT_EQ(2u, getU32(file, table));
  // The first block follows the header; the second follows the first, which holds its 8
  // channels' headers, data and checksums.
  const uint64_t firstBlock = blockSize(source.voxels[0]);
  EXPECT_EQ(12u, getU64(file, table + 4));
  EXPECT_EQ(12 + firstBlock, getU64(file, table + 4 + 36));
  EXPECT_EQ(12 + firstBlock + blockSize(source.voxels[1]), table);
  for (int i = 0; i < 2; ++i) {
    const size_t entry = table + 4 + 36 * i;
    const KUtils::Box& box = source.boxes[i];
    const float expected[6] = {box.pmin.x, box.pmin.y, box.pmin.z, box.pmax.x, box.pmax.y, box.pmax.z};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(expected[k], getF32(file, entry + 8 + 4 * k)) << i << " " << k;
    EXPECT_EQ(uint32_t(source.flags[i]), getU32(file, entry + 32));
  }
  // Each block is the voxel's own.
  EXPECT_EQ(8u, getU32(file, 12));
  EXPECT_EQ(8u, getU32(file, 12 + firstBlock));
}

TEST(MeshVoxelSource, VoxelByVoxelEqualsWholeFile) {
  TestVoxelSource source;
  source.add(4, 2, meshVoxelGeometry);
  source.add(0, 5, meshVoxelGeometry);
  source.add(2, 9, meshVoxelPreview);
  MemoryStream whole, pieces;
  whole.allocate(1 << 14);
  pieces.allocate(1 << 14);
  ASSERT_EQ(1, source.writeFile(&whole));
  // Voxels from another source are appended just the same.
  TestVoxelSource other;
  other.add(2, 9, 0);
  VoxelWriteState* state = source.beginFile(&pieces);
  EXPECT_EQ(1, source.appendVoxel(&source.voxels[0], source.boxes[0], source.flags[0], state));
  EXPECT_EQ(1, source.appendVoxel(&source.voxels[1], source.boxes[1], source.flags[1], state));
  EXPECT_EQ(1, source.appendVoxel(&other.voxels[0], source.boxes[2], source.flags[2], state));
  EXPECT_EQ(1, source.endFile(state));
  EXPECT_EQ(whole.tell(), pieces.tell());
  EXPECT_EQ(0, std::memcmp(whole.getBuffer(), pieces.getBuffer(), static_cast<size_t>(whole.tell())));
}

TEST(MeshVoxelSource, UnionBoxOfAllVoxelsWhateverTheirFlags) {
  TestVoxelSource source;
  source.add(1, 4, meshVoxelGeometry);
  source.add(5, -3, meshVoxelPreview);
  KUtils::Box box;
  const KUtils::Box answered = source.getBBox(box);
  EXPECT_EQ(-3.0f, box.pmin.x);
  EXPECT_EQ(-1.0f, box.pmin.z);
  EXPECT_EQ(6.0f, box.pmax.x);
  EXPECT_EQ(4.0f, box.pmax.z);
  EXPECT_EQ(box.pmax.x, answered.pmax.x);
}

// A file that could not be written whole must not be reported as written.
TEST(MeshVoxelSource, FailedWritesAreReported) {
  TestVoxelSource source;
  source.add(3, 1, meshVoxelGeometry);
  MemoryStream full;
  full.allocate(1 << 14);
  ASSERT_EQ(1, source.writeFile(&full));
  const int size = static_cast<int>(full.tell());
  // Too small for the table, for the block, for the header.
  for (int room : {size - 1, size - 40, 10}) {
    MemoryStream stream;
    stream.allocate(room);
    EXPECT_EQ(0, source.writeFile(&stream)) << room;
    MemoryStream pieces;
    pieces.allocate(room);
    VoxelWriteState* state = source.beginFile(&pieces);
    source.appendVoxel(&source.voxels[0], source.boxes[0], source.flags[0], state);
    EXPECT_EQ(0, source.endFile(state)) << room;
  }
  EXPECT_EQ(0, source.saveToFile("/dev/full"));
  EXPECT_EQ(0, source.saveToFile(proxyTempPath("no such folder/x.klmesh").c_str()));
}
