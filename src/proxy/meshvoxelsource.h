// The provider of proxy mesh voxels, and the proxy mesh file (.klmesh) writer that every provider
// shares: a whole file from a source in one call, or a file built voxel by voxel.
//
// File layout, little-endian, unpadded: "kelo", the 64-bit offset of the voxel table, the voxel
// blocks (see MeshVoxel::write), then the table: a 32-bit voxel count and per voxel its 64-bit block
// offset, its box (six floats) and its 32-bit voxel flags.
#pragma once

#include "sobrane/box.h"
#include "sobrane/table.h"

#include <cstdint>

class MeshVoxel;
class Stream;

// Voxel flags; other bits are carried along unread.
enum MeshVoxelFlags : int {
  // Geometry that is rendered, and that the writer may split.
  meshVoxelGeometry = 1,
  // A reduced mesh that the proxy object draws in the viewport.
  meshVoxelPreview = 2,
};

// One voxel table entry of a file being written.
struct VoxelFileEntry {
  KUtils::Box box;
  int flags = 0;
  uint64_t blockOffset = 0;
};

// A file being written voxel by voxel: made by beginFile, owned by the caller until endFile frees it.
struct VoxelWriteState {
  KUtils::Table<VoxelFileEntry, 100> entries;
  Stream* stream = nullptr;
  // Where the table offset goes once the table's place is known.
  int64_t tableOffsetField = 0;
  // Set once any stream operation of the file failed or came short.
  bool failed = false;
};

class MeshVoxelSource {
 public:
  virtual int getNumVoxels() = 0;
  // The voxel's box, also stored in box.
  virtual KUtils::Box getVoxelBBox(KUtils::Box& box, int index) = 0;
  virtual int getVoxelFlags(int index) = 0;
  // The voxel with its channels present, until the matching releaseVoxel; bytesLoaded (when given)
  // receives the memory newly taken for it, 0 when nothing was loaded.
  virtual MeshVoxel* getVoxel(int index, int64_t* bytesLoaded) = 0;
  // Ends one getVoxel; the voxel must not be touched after. bytesFreed (when given) receives the
  // memory given back.
  virtual void releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) = 0;

  // Writes every voxel of the source as a whole file at the stream's position; 1, or 0 when the
  // stream refused a write or took it short.
  virtual int writeFile(Stream* stream);
  // Creates or empties the file and writes it; 1 when every write and the close succeeded, else 0.
  virtual int saveToFile(const char* fileName);
  // The union of all voxels' boxes, whatever their flags; the empty box for no voxels. Also stored in box.
  virtual KUtils::Box getBBox(KUtils::Box& box);
  // Writes the file's header and returns the state that appendVoxel and endFile continue with.
  virtual VoxelWriteState* beginFile(Stream* stream);
  // Writes the voxel's block with its table entry noted; the voxel may come from any source. 1, or
  // 0 once a stream operation of the file has failed.
  virtual int appendVoxel(MeshVoxel* voxel, const KUtils::Box& box, int flags, VoxelWriteState* state);
  // Writes the table and its offset, frees the state; 1, or 0 when any stream operation of the
  // file failed. The file equals what writeFile writes for the same voxels, boxes and flags.
  virtual int endFile(VoxelWriteState* state);

 protected:
  MeshVoxelSource() = default;
  // Sources are destroyed through their own type.
  ~MeshVoxelSource() = default;
};
