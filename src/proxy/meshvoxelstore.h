// The voxel source that reads a proxy mesh file: opening reads the voxel table alone; a voxel's
// block is read the first time somebody takes the voxel and freed when its last user gives it back.
// getVoxel and releaseVoxel may be called from any number of threads at once; open and close run
// while no other thread uses the store.
#pragma once

#include "foundation/criticalsection.h"
#include "foundation/win32filestream.h"
#include "proxy/meshvoxel.h"
#include "proxy/meshvoxelsource.h"

#include <string>
#include <vector>

class MeshVoxelStore final : public MeshVoxelSource {
 public:
  MeshVoxelStore() = default;
  // Runs close.
  ~MeshVoxelStore();
  MeshVoxelStore(const MeshVoxelStore&) = delete;
  MeshVoxelStore& operator=(const MeshVoxelStore&) = delete;

  int getNumVoxels() override;
  KUtils::Box getVoxelBBox(KUtils::Box& box, int index) override;
  int getVoxelFlags(int index) override;
  // Reads the voxel's block when nobody holds the voxel; a damaged block is logged once per load
  // and gives the channels that could be read (see MeshVoxel::read). The index is not checked.
  MeshVoxel* getVoxel(int index, int64_t* bytesLoaded) override;
  void releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) override;

  // Empties the store, then opens the file and reads its voxel table, bounded by the file's size:
  // 1, or 0 with the store left empty and closed and the reason in getOpenError.
  int open(const char* fileName);
  // Frees every loaded voxel and the table and closes the file; the stream close's result (0 on
  // success, an error code when no file was open).
  int close();
  // Why the last open failed; null after a successful one.
  const char* getOpenError() const { return openError_; }

 private:
  struct VoxelEntry {
    uint64_t blockOffset = 0;
    KUtils::Box box;
    int flags = 0;
    // getVoxel calls not yet matched by releaseVoxel; the voxel has its channels exactly while
    // this is above 0.
    int useCount = 0;
    MeshVoxel voxel;
  };

  // Reads the header and the table; null, or why the file cannot be used.
  const char* readTable(const char* fileName);

  // Sized once by open; never changes until close, so the voxels handed out keep their addresses.
  std::vector<VoxelEntry> entries_;
  Win32FileStream stream_;
  // Guards the use counts, the stream and the loading and freeing of voxels.
  SpinCriticalSection lock_;
  std::string fileName_;
  const char* openError_ = nullptr;
};

// An empty store, or null when memory ran out.
MeshVoxelStore* newMeshVoxelStore();
// Closes and frees the store; nothing for null.
void deleteMeshVoxelStore(MeshVoxelStore* store);
