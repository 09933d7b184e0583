// Small proxy voxels with every channel kind, an in-memory voxel source that holds them, and file
// helpers for the proxy tests.
#pragma once

#include "proxy/meshvoxel.h"
#include "proxy/meshvoxelsource.h"

#include <cstdint>
#include <string>
#include <vector>

// A voxel of `faces` faces (seed varies the values) with vertices, faces, voxel info, normals,
// face info and map channel 1, listed out of id order: 2001, 0, 6, 1001, 3, 1, 5, 4.
void fillTestVoxel(MeshVoxel& voxel, int faces, int seed);

// Expects the two voxels to hold the same channels (header and bytes) in the same order.
void expectSameChannels(const MeshVoxel& expected, const MeshVoxel& actual);

// The channels of `voxel` in ascending id order, as a voxel read from a file has them.
std::vector<uint16_t> channelIds(const MeshVoxel& voxel);

// Voxels held in memory, with their boxes and flags; counts its open getVoxel calls.
class TestVoxelSource : public MeshVoxelSource {
 public:
  // Adds a test voxel of `faces` faces with a box around its seed and the flags.
  void add(int faces, int seed, int flags);

  int getNumVoxels() override { return static_cast<int>(voxels.size()); }
  KUtils::Box getVoxelBBox(KUtils::Box& box, int index) override { return box = boxes[index]; }
  int getVoxelFlags(int index) override { return flags[index]; }
  MeshVoxel* getVoxel(int index, int64_t* bytesLoaded) override;
  void releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) override;

  std::vector<MeshVoxel> voxels;
  std::vector<KUtils::Box> boxes;
  std::vector<int> flags;
  int held = 0;
  int taken = 0;
};

std::string proxyTempPath(const std::string& name);
std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
uint32_t getU32(const std::vector<unsigned char>& bytes, size_t at);
uint64_t getU64(const std::vector<unsigned char>& bytes, size_t at);
void putU32(std::vector<unsigned char>& bytes, size_t at, uint32_t value);
void putU64(std::vector<unsigned char>& bytes, size_t at, uint64_t value);
