/*
 * Writes a proxy mesh file in one forward pass and then goes back to fill in the one value unknown
 * at the start, the table offset. beginFile reserves that field, appendVoxel writes blocks and
 * remembers their positions, and endFile writes the table behind them. VoxelWriteState carries the
 * entries and a failure flag that stays set, so callers may go on after an error but must still
 * call endFile to free the state.
 */
#include "proxy/meshvoxelsource.h"

#include "foundation/stream.h"
#include "foundation/win32filestream.h"
#include "proxy/meshvoxel.h"
#include "proxy/proxyfields.h"

int MeshVoxelSource::writeFile(Stream* stream) {
  VoxelWriteState* state = beginFile(stream);
  const int count = getNumVoxels();
  for (int i = 0; i < count; ++i) {
    // Each voxel is released before the next is taken, so a source that builds on demand holds one
    // at a time.
    MeshVoxel* voxel = getVoxel(i, nullptr);
    KUtils::Box box;
    appendVoxel(voxel, getVoxelBBox(box, i), getVoxelFlags(i), state);
    releaseVoxel(voxel, nullptr);
  }
  return endFile(state);
}

int MeshVoxelSource::saveToFile(const char* fileName) {
  Win32FileStream file;
  if (file.openWrite(fileName, 0) != 0) return 0;
  const int written = writeFile(&file);
  // close comes first in the condition so that it runs even when writing failed.
  return file.close() == 0 && written == 1 ? 1 : 0;
}

KUtils::Box MeshVoxelSource::getBBox(KUtils::Box& box) {
  box.init();
  for (int i = getNumVoxels() - 1; i >= 0; --i) {
    KUtils::Box voxelBox;
    box += getVoxelBBox(voxelBox, i);
  }
  return box;
}

VoxelWriteState* MeshVoxelSource::beginFile(Stream* stream) {
  auto* state = new VoxelWriteState;
  state->stream = stream;
  ProxyFieldWriter out(*stream);
  out.bytes(klmesh::magic, sizeof klmesh::magic);
  state->tableOffsetField = stream->tell();
  // A placeholder of the same width, overwritten by endFile.
  out.u64(0);
  state->failed = !out.ok() || state->tableOffsetField < 0;
  return state;
}

int MeshVoxelSource::appendVoxel(MeshVoxel* voxel, const KUtils::Box& box, int flags, VoxelWriteState* state) {
  VoxelFileEntry entry;
  entry.box = box;
  entry.flags = flags;
  // The position must be taken before the block is written, since it is the block's start.
  const int64_t position = state->stream->tell();
  entry.blockOffset = static_cast<uint64_t>(position);
  state->entries.append(entry);
  if (position < 0 || !voxel->write(state->stream)) state->failed = true;
  return state->failed ? 0 : 1;
}

int MeshVoxelSource::endFile(VoxelWriteState* state) {
  Stream& stream = *state->stream;
  ProxyFieldWriter out(stream);
  const int64_t tableOffset = stream.tell();
  // Flushing is not supported by every stream (memory streams refuse it); a file stream's write
  // errors show in the writes and its close.
  stream.flush();
  bool placed = tableOffset >= 0 && stream.seek(state->tableOffsetField) == 0;
  if (placed) {
    out.u64(static_cast<uint64_t>(tableOffset));
    stream.flush();
    // Returns to the end of the blocks; without this the table would overwrite the first block.
    placed = stream.seek(tableOffset) == 0;
  }
  if (placed) {
    out.u32(static_cast<uint32_t>(state->entries.count));
    for (int i = 0; i < state->entries.count; ++i) {
      const VoxelFileEntry& entry = state->entries[i];
      out.u64(entry.blockOffset);
      out.box(entry.box);
      out.u32(static_cast<uint32_t>(entry.flags));
    }
    stream.flush();
  }
  const bool failed = state->failed || !placed || !out.ok();
  delete state;
  return failed ? 0 : 1;
}
