// The cutting of one mesh voxel into pieces of bounded face count while a proxy mesh file is
// written: the faces are split recursively at the middle of their box's longest axis, each face
// going to one side by its smallest corner coordinate, and each piece keeps only the vertices,
// normals and texture vertices its faces use. The splitter is itself a voxel source whose voxels
// are the pieces (flags 1).
#pragma once

#include "proxy/meshvoxel.h"
#include "proxy/meshvoxelsource.h"

#include <cstdint>
#include <vector>

namespace KUtils {
class ProgressCallback;
}  // namespace KUtils

// Faces at positions first..last (inclusive) of the splitter's face permutation.
struct VoxelPiece {
  int first = 0;
  int last = 0;
  // The box of the piece's face corners.
  KUtils::Box box;
  // The piece's channels, only while the piece is written (see VoxelSplitter::makeVoxel).
  MeshVoxel voxel;
};

class VoxelSplitter final : public MeshVoxelSource {
 public:
  // Ranges deeper than this are not split further, whatever their face count.
  static constexpr int maxDepth = 50;

  // progress may be null; it receives the split's face total and the pieces' progress.
  explicit VoxelSplitter(KUtils::ProgressCallback* progress) : progress_(progress) {}
  ~VoxelSplitter() = default;
  VoxelSplitter(const VoxelSplitter&) = delete;
  VoxelSplitter& operator=(const VoxelSplitter&) = delete;

  int getNumVoxels() override { return static_cast<int>(pieces_.size()); }
  KUtils::Box getVoxelBBox(KUtils::Box& box, int index) override { return box = pieces_[index].box; }
  int getVoxelFlags(int) override { return meshVoxelGeometry; }
  // Builds the piece's channels (makeVoxel) and reports progress index.
  MeshVoxel* getVoxel(int index, int64_t* bytesLoaded) override;
  // Frees the piece's channels.
  void releaseVoxel(MeshVoxel* voxel, int64_t* bytesFreed) override;

  // Replaces the pieces by those of voxel's faces (channel 1, corners from channel 0), with at most
  // facesPerVoxel faces each where the subdivision can: a range that cannot be divided (all its
  // faces reach below the split value, or its corners coincide) becomes one larger piece at depth
  // maxDepth + 1. The voxel must stay unchanged while pieces are made from it. Corners outside the
  // vertices widen no box; a voxel without faces, or whose faces have no corner inside the
  // vertices, gives no piece.
  void split(const MeshVoxel& voxel, int facesPerVoxel);
  VoxelPiece& getPiece(int index) { return pieces_[index]; }
  // Fills the piece's voxel with the source voxel's channels, in the source's order, cut to the
  // piece's faces: per-face data of those faces, voxel-wide data whole, and for each face channel
  // the elements of its per-vertex channels that the piece's faces use, renumbered in order of
  // first use. A face index outside its per-vertex channel becomes -1; elements missing from the
  // source (short or absent data) read as zeros; a channel of no known role keeps no data.
  void makeVoxel(VoxelPiece& piece);
  // Frees the pieces and the face permutation.
  void freeMem();

 private:
  void subdivide(int first, int last, int depth);
  KUtils::Box rangeBox(int first, int last) const;
  // The smallest coordinate on axis of the face's corners inside the vertices; NaN when none is.
  float lowestCorner(int32_t face, int axis) const;
  void buildFaceChannel(VoxelPiece& piece, int channel);

  KUtils::ProgressCallback* progress_;
  std::vector<VoxelPiece> pieces_;
  const MeshVoxel* source_ = nullptr;
  const float* vertices_ = nullptr;
  int vertexCount_ = 0;
  const int32_t* faces_ = nullptr;
  std::vector<int32_t> permutation_;
  int facesPerVoxel_ = 0;
  int placed_ = 0;
  // Index remapping of one face channel, all -1 between uses, so that a piece costs the size of
  // its own faces rather than of the whole vertex list.
  std::vector<int32_t> remap_;
  std::vector<int32_t> used_;
};
