// One typed channel of a proxy mesh voxel: a header (element size and count, id, linked id, role
// flags) and the elements, copied into and out of the file byte for byte.
#pragma once

#include <cstdint>

// The role flags of a channel; every channel has exactly one.
enum VoxelChannelRole : uint32_t {
  // Elements addressed by the indices of the face channel whose id is this channel's linked id.
  voxelChannelPerVertex = 1,
  // Three signed 32-bit indices per face into the per-vertex channels linked to it.
  voxelChannelFaces = 2,
  voxelChannelVoxelWide = 4,
  // One element per face, in face order.
  voxelChannelPerFace = 8,
};

// Channel ids in use; map channel n has texture vertices at voxelChannelMapVertices + n and texture
// faces at voxelChannelMapFaces + n.
enum VoxelChannelId : uint16_t {
  voxelChannelVertexPositions = 0,
  voxelChannelFaceIndices = 1,
  voxelChannelInfo = 3,
  voxelChannelNormals = 4,
  voxelChannelNormalFaces = 5,
  voxelChannelFaceInfo = 6,
  voxelChannelMapVertices = 1000,
  voxelChannelMapFaces = 2000,
};

class VoxelChannel {
 public:
  uint32_t elementSize = 0;
  uint32_t elementCount = 0;
  uint16_t id = 0;
  uint16_t linkedId = 0;
  uint32_t flags = 0;
  // elementSize x elementCount bytes from the C runtime's malloc, or null when absent (never read,
  // failed to read, or of zero bytes).
  void* data = nullptr;

  VoxelChannel() = default;
  ~VoxelChannel() { freeData(); }
  VoxelChannel(VoxelChannel&& other) noexcept;
  VoxelChannel& operator=(VoxelChannel&& other) noexcept;
  VoxelChannel(const VoxelChannel&) = delete;
  VoxelChannel& operator=(const VoxelChannel&) = delete;

  // Sets the header, frees any data, and with allocate set allocates the data; false when that
  // allocation failed (the channel is then without data).
  bool init(uint32_t elementSize, uint32_t elementCount, uint16_t id, uint16_t linkedId, uint32_t flags,
            bool allocate);
  // Allocates the data unless the channel has some or is of zero bytes; false when malloc gave nothing.
  bool allocate();
  void freeData();
  uint64_t byteSize() const { return uint64_t(elementSize) * elementCount; }
  // Modulo 2^32: the five header fields, every whole little-endian 32-bit word of the data, and each
  // byte after the last whole word. A channel without data sums its header alone.
  uint32_t checksum() const;
};
