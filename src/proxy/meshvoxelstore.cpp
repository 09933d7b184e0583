/*
 * Serves voxels from an open file and keeps each loaded only while somebody uses it. open
 * validates the table and fills entries_, getVoxel loads a block for its first user, and
 * releaseVoxel frees it after the last. The use counts and the shared stream position are guarded
 * by lock_, while the table fields are read without it because they stay fixed between open and
 * close.
 */
#include "proxy/meshvoxelstore.h"

#include "foundation/debugoutput.h"
#include "proxy/proxyfields.h"

#include <cstring>
#include <new>

namespace {

// Win32FileStream's disposition for an existing file only.
constexpr int openExisting = 1;

}  // namespace

MeshVoxelStore::~MeshVoxelStore() { close(); }

int MeshVoxelStore::getNumVoxels() { return static_cast<int>(entries_.size()); }

KUtils::Box MeshVoxelStore::getVoxelBBox(KUtils::Box& box, int index) { return box = entries_[index].box; }

int MeshVoxelStore::getVoxelFlags(int index) { return entries_[index].flags; }

MeshVoxel* MeshVoxelStore::getVoxel(int index, int64_t* bytesLoaded) {
  VoxelEntry& entry = entries_[index];
  int64_t loaded = 0;
  {
    // Held across the seek and the read: another thread moving the stream in between would make
    // this one read the wrong block. It also makes a second user wait until the channels are
    // complete.
    CriticalSectionSpinLock hold(lock_);
    if (entry.useCount == 0) {
      const char* damage = stream_.seek(static_cast<int64_t>(entry.blockOffset)) == 0
                               ? entry.voxel.read(&stream_)
                               : "the voxel block cannot be reached";
      if (damage != nullptr)
        debugPrintf("[MeshVoxelStore] voxel %d of \"%s\" is damaged: %s\n", index, fileName_.c_str(), damage);
      loaded = static_cast<int64_t>(entry.voxel.getMemUsage());
    }
    // Counted even when the block was damaged, so every getVoxel needs its releaseVoxel. Of two
    // overlapping users, the first sees the loaded bytes and the second 0; the later release
    // reports the freed bytes.
    ++entry.useCount;
  }
  if (bytesLoaded) *bytesLoaded = loaded;
  return &entry.voxel;
}

void MeshVoxelStore::releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) {
  // The index set by readTable leads back to the entry, so the voxel must come from this store.
  VoxelEntry& entry = entries_[voxel->getIndex()];
  int64_t freed = 0;
  {
    CriticalSectionSpinLock hold(lock_);
    if (--entry.useCount == 0) {
      freed = static_cast<int64_t>(entry.voxel.getMemUsage());
      entry.voxel.freeMem();
    }
  }
  if (bytesFreed) *bytesFreed = freed;
}

int MeshVoxelStore::open(const char* fileName) {
  close();
  openError_ = readTable(fileName);
  if (openError_ == nullptr) return 1;
  // A caller may retry with another name on the same store: nothing of this file may stay.
  close();
  return 0;
}

const char* MeshVoxelStore::readTable(const char* fileName) {
  fileName_ = fileName;
  if (stream_.openFile(fileName, GENERIC_READ, FILE_SHARE_READ, openExisting) != 0) return "the file cannot be opened";
  const int64_t size = stream_.getSize();
  ProxyFieldReader in(stream_);
  char magic[sizeof klmesh::magic] = {};
  if (size < 0 || !in.bytes(magic, sizeof magic) || std::memcmp(magic, klmesh::magic, sizeof magic) != 0)
    return "not a proxy mesh file";
  const uint64_t tableOffset = in.u64();
  if (!in.ok()) return "the file ends inside its header";
  // The header was read whole, so size - 4 cannot go negative. The 4 bytes are the table's count:
  // in a file of 100 bytes the table may start at 96 at the latest.
  if (tableOffset < uint64_t(klmesh::headerSize) || tableOffset > uint64_t(size - 4))
    return "the voxel table offset lies outside the file";
  if (stream_.seek(static_cast<int64_t>(tableOffset)) != 0) return "the voxel table cannot be reached";
  const uint32_t count = in.u32();
  if (!in.ok()) return "the voxel count cannot be read";
  // The product is formed in 64 bits so that a large count cannot wrap and pass. This has to
  // precede the resize, which allocates by count.
  if (count > uint32_t(INT32_MAX) || count * uint64_t(klmesh::tableEntrySize) > uint64_t(size) - tableOffset - 4)
    return "the voxel count does not fit the file";
  entries_.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    VoxelEntry& entry = entries_[i];
    entry.voxel.setIndex(static_cast<int>(i));
    entry.blockOffset = in.u64();
    entry.box = in.box();
    entry.flags = static_cast<int>(in.u32());
    if (!in.ok()) return "the voxel table is cut short";
    // Blocks lie between the header and the table, and each holds at least its channel count.
    if (entry.blockOffset < uint64_t(klmesh::headerSize) || entry.blockOffset > tableOffset - 4)
      return "a voxel block offset lies outside the file's blocks";
  }
  return nullptr;
}

int MeshVoxelStore::close() {
  // Dropping the entries frees every voxel still loaded.
  entries_.clear();
  entries_.shrink_to_fit();
  return stream_.close();
}

MeshVoxelStore* newMeshVoxelStore() { return new (std::nothrow) MeshVoxelStore; }

void deleteMeshVoxelStore(MeshVoxelStore* store) { delete store; }
