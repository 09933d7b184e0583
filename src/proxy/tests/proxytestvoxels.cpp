/*
 * Makes small voxels with known contents, compares voxels channel by channel, and reads and
 * patches proxy files as raw bytes. TestVoxelSource::add fills a voxel through fillTestVoxel and
 * appends its box and flags, so one index fits all three lists. getVoxel and releaseVoxel hand out
 * those voxels and keep the counts that tests check.
 */
#include "proxytestvoxels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The element count is values.size() / perElement, so the list must hold whole elements: 18 floats
// by 3 make 6 elements. An empty list skips the copy, as there may be no buffer to copy to or
// from.
template <class T>
void fill(MeshVoxel& voxel, int slot, uint16_t id, uint16_t linked, uint32_t flags, const std::vector<T>& values,
          int perElement) {
  VoxelChannel& channel = voxel.getChannel(slot);
  const uint32_t count = static_cast<uint32_t>(values.size() / perElement);
  ASSERT_TRUE(channel.init(sizeof(T) * perElement, count, id, linked, flags, true));
  if (!values.empty()) std::memcpy(channel.data, values.data(), values.size() * sizeof(T));
}

}  // namespace

void fillTestVoxel(MeshVoxel& voxel, int faces, int seed) {
  // The faces form a strip in which face f uses vertices f, f + 1 and f + 2, so 4 faces need 6
  // vertices.
  const int vertices = faces + 2;
  std::vector<float> positions, normals, uvs;
  for (int v = 0; v < vertices; ++v) {
    positions.insert(positions.end(), {float(seed + v), float(v % 2), float(seed) * 0.5f});
    normals.insert(normals.end(), {0.0f, 0.0f, v % 2 ? 1.0f : -1.0f});
    uvs.insert(uvs.end(), {float(v) / vertices, float(seed) / 7.0f, 0.0f});
  }
  std::vector<int32_t> strip, faceInfo;
  for (int f = 0; f < faces; ++f) {
    strip.insert(strip.end(), {f, f + 1, f + 2});
    // The remainder keeps the shift within 32 bits; face 32 starts again at bit 0.
    faceInfo.insert(faceInfo.end(), {1 << (f % 32), 7, seed + f});
  }
  // Given as raw words so that float and integer fields can share one list and keep their exact
  // bits. The last word is 1 for odd seeds.
  const std::vector<uint32_t> info = {0x3f000000u /* 0.5 */, 0x3f800000u /* 1.0 */, 0, 0xffffffffu,
                                      static_cast<uint32_t>(seed % 2)};
  voxel.setNumChannels(8);
  fill(voxel, 0, voxelChannelMapFaces + 1, 0, voxelChannelFaces, strip, 3);
  fill(voxel, 1, voxelChannelVertexPositions, voxelChannelFaceIndices, voxelChannelPerVertex, positions, 3);
  fill(voxel, 2, voxelChannelFaceInfo, 0, voxelChannelPerFace, faceInfo, 3);
  fill(voxel, 3, voxelChannelMapVertices + 1, voxelChannelMapFaces + 1, voxelChannelPerVertex, uvs, 3);
  fill(voxel, 4, voxelChannelInfo, 0, voxelChannelVoxelWide, info, 5);
  fill(voxel, 5, voxelChannelFaceIndices, voxelChannelVertexPositions, voxelChannelFaces, strip, 3);
  fill(voxel, 6, voxelChannelNormalFaces, 0, voxelChannelFaces, strip, 3);
  fill(voxel, 7, voxelChannelNormals, voxelChannelNormalFaces, voxelChannelPerVertex, normals, 3);
}

// Slots are compared in order, so the same channels in another order fail. The asserts on channel
// count, element count and null data come before the steps that would otherwise index or compare
// past the end.
void expectSameChannels(const MeshVoxel& expected, const MeshVoxel& actual) {
  ASSERT_EQ(expected.getNumChannels(), actual.getNumChannels());
  for (int i = 0; i < expected.getNumChannels(); ++i) {
    const VoxelChannel& a = expected.getChannel(i);
    const VoxelChannel& b = actual.getChannel(i);
    SCOPED_TRACE("channel " + std::to_string(a.id));
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.linkedId, b.linkedId);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.elementSize, b.elementSize);
    ASSERT_EQ(a.elementCount, b.elementCount);
    ASSERT_EQ(a.data == nullptr, b.data == nullptr);
    if (a.data) {
      EXPECT_EQ(0, std::memcmp(a.data, b.data, a.byteSize()));
    }
  }
}

// Lists the ids slot by slot without sorting, so the result shows the order the voxel really
// holds.
std::vector<uint16_t> channelIds(const MeshVoxel& voxel) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < voxel.getNumChannels(); ++i) ids.push_back(voxel.getChannel(i).id);
  return ids;
}

void TestVoxelSource::add(int faces, int seed, int voxelFlags) {
  voxels.emplace_back();
  fillTestVoxel(voxels.back(), faces, seed);
  voxels.back().setIndex(static_cast<int>(voxels.size()) - 1);
  // In x the box runs from the first vertex to the last: seed 1 with 4 faces has vertices at 1 to
  // 6, and the box spans 1 to 6.
  boxes.emplace_back(KUtils::Vector(float(seed), 0.0f, -1.0f), KUtils::Vector(float(seed + faces + 1), 1.0f, float(seed)));
  flags.push_back(voxelFlags);
}

// Nothing is loaded, so the byte count is 0. held goes down again on release, while taken only
// grows, which lets a test prove that no voxel was ever asked for. The pointer leads into the
// vector, so no voxel may be added while one is held.
MeshVoxel* TestVoxelSource::getVoxel(int index, int64_t* bytesLoaded) {
  ++held;
  ++taken;
  if (bytesLoaded) *bytesLoaded = 0;
  return &voxels[index];
}

void TestVoxelSource::releaseVoxel(MeshVoxel*, int64_t* bytesFreed) {
  --held;
  if (bytesFreed) *bytesFreed = 0;
}

std::string proxyTempPath(const std::string& name) { return ::testing::TempDir() + "proxy_tests_" + name; }

// A file that can't be opened reads as an empty list.
std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Least significant byte first, whatever the machine: 04 03 02 01 reads as 0x01020304. at() throws
// when fewer than four bytes are left.
uint32_t getU32(const std::vector<unsigned char>& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(bytes.at(at + i)) << (8 * i);
  return value;
}

uint64_t getU64(const std::vector<unsigned char>& bytes, size_t at) {
  // The low word comes first; the high one is widened before the shift, which would otherwise
  // overflow 32 bits.
  return getU32(bytes, at) | uint64_t(getU32(bytes, at + 4)) << 32;
}

// Overwrites four bytes in place and never grows the list, so the position must already exist.
void putU32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

void putU64(std::vector<unsigned char>& bytes, size_t at, uint64_t value) {
  putU32(bytes, at, static_cast<uint32_t>(value));
  putU32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}
