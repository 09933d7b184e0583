// One voxel of a proxy mesh: its typed channels, read from or written to one voxel block of a
// proxy mesh file, and the typed views that renderers take of them.
#pragma once

#include "proxy/voxelchannel.h"
#include "proxy/voxelsdtree.h"

#include <cstdint>
#include <memory>
#include <vector>

class Stream;

namespace KUtils {
class ThreadManager;
}  // namespace KUtils

// Channel 3, one element: the exporting node's wire colour, the host mesh's smooth flags, and 1
// when the export transform mirrors, else 0.
struct VoxelInfo {
  float wireColor[3];
  uint32_t smoothFlags;
  uint32_t mirrored;
};

class MeshVoxel {
 public:
  MeshVoxel() = default;
  ~MeshVoxel() { freeMem(); }
  MeshVoxel(MeshVoxel&& other) noexcept = default;
  MeshVoxel& operator=(MeshVoxel&& other) noexcept = default;
  MeshVoxel(const MeshVoxel&) = delete;
  MeshVoxel& operator=(const MeshVoxel&) = delete;

  // Frees the tree and every channel with its data; the index stays.
  void freeMem();
  // Replaces the channels by count empty ones, kept in list order (not sorted); the first of them.
  VoxelChannel* setNumChannels(int count);
  int getNumChannels() const { return static_cast<int>(channels_.size()); }
  VoxelChannel& getChannel(int i) { return channels_[i]; }
  const VoxelChannel& getChannel(int i) const { return channels_[i]; }
  // Set by read: the channels are in ascending id order.
  bool isSorted() const { return sorted_; }
  // The voxel's place in the store that holds it.
  int getIndex() const { return index_; }
  void setIndex(int index) { index_ = index; }

  // Writes one voxel block at the stream's position: the channel count, the headers, the data, the
  // checksums. A channel that has lost its data is written with no elements, so the block stays
  // whole. False when the stream refused a field or took it short.
  bool write(Stream* stream) const;
  // Replaces the channels by one voxel block read at the stream's position, sorted by id. Counts
  // and sizes are bounded by the stream's size before anything is allocated; a channel whose data
  // cannot be read whole stays without data, as do the channels after it. Null when the block was
  // read whole, else what was wrong (also kept in getReadError until the next read or freeMem).
  const char* read(Stream* stream);
  const char* getReadError() const { return readError_; }

  // The channel with that id, or null. On a sorted voxel, among equal ids the last one.
  const VoxelChannel* findChannel(uint16_t id) const;
  VoxelChannel* findChannel(uint16_t id);
  // The typed views answer null (or 0 faces) for a channel that is absent, has no data, or whose
  // element size is not the view's: readers index them by element without further checks.
  // Three floats per vertex (channel 0).
  const float* getVertices() const;
  int getNumVertices() const;
  // Three signed vertex indices per face (channel 1); the indices themselves are as the file gave them.
  const int32_t* getFaces() const;
  int getNumFaces() const;
  const VoxelInfo* getInfo() const;
  // 32 for the voxel, plus 20 per channel and the bytes of its data, plus the tree's stores.
  uint64_t getMemUsage() const;

  // Readies the voxel for ray casting: counts one more user of its tree and, the first time,
  // builds the tree over the faces of channel 1 with corners from channel 0, on the thread
  // manager's workers when one is given. Faces whose indices fall outside channel 0, or whose
  // corners span no triangle, are left out and never hit. The bytes of the tree built, 0 when the
  // voxel had one. Calls for one voxel must not overlap, nor overlap with its intersections:
  // the caller serialises them. A block allocation failure throws; the voxel is then left
  // without a tree. Defined apart from the rest of the voxel (meshvoxeltree.cpp), so that programs
  // which only read and write proxy mesh files link without the ray-casting library.
  int buildTree(KUtils::ThreadManager* threads);
  // The tree, or null before buildTree; intersections may run on any number of threads at once.
  const VoxelSDTree* getTree() const { return tree_.get(); }
  // buildTree calls since the channels were last replaced or freed.
  int getTreeUseCount() const { return treeUseCount_; }

 private:
  // The channel with that id whose data hold whole elements of elementSize bytes, or null.
  const VoxelChannel* findTyped(uint16_t id, uint32_t elementSize) const;

  std::vector<VoxelChannel> channels_;
  // Keeps the addresses of the data of channels 0 and 1 and reads them: freed before them, through
  // the deleter that buildTree stores (the file code never names the tree's destructor).
  std::unique_ptr<VoxelSDTree, void (*)(VoxelSDTree*)> tree_{nullptr, nullptr};
  // The tree's bytes, taken when it was built; it does not grow afterwards.
  uint64_t treeBytes_ = 0;
  int treeUseCount_ = 0;
  bool sorted_ = false;
  int index_ = 0;
  const char* readError_ = nullptr;
};
