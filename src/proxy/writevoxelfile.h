// The proxy mesh file writer with splitting: every mesh voxel of a source is cut into pieces of
// bounded face count (VoxelSplitter) before it is written, so that renderers load and ray-cast
// small voxels; every other voxel (a preview) is written unchanged.
#pragma once

class MeshVoxelSource;

namespace KUtils {
class ProgressCallback;
}  // namespace KUtils

// Creates or empties the file and writes the source's voxels in index order, each fetched once:
// a mesh voxel (flags bit 1) as its pieces with their own boxes and flags 1, any other voxel with
// the source's box and flags. Reports "Reading voxel", "Subdividing voxel" and "Saving voxel" to
// progress when it is given. 1 when the file was created, every write succeeded and the close did;
// 0 when the file cannot be created (nothing is read from the source then) or a write or the
// close failed.
int writeVoxelFile(MeshVoxelSource* source, const char* fileName, int facesPerVoxel,
                   KUtils::ProgressCallback* progress);
