// The static tree over the triangles of one loaded proxy voxel, in the voxel's object space. Its
// faces are indices into the voxel's face channel; the corners come from its vertex channel.
#pragma once

#include <cstdint>

#include "raycast/objectsdtree.h"

namespace KUtils {
class GeometryGenerator;
struct RaycastRecord;
}  // namespace KUtils

class VoxelSDTree final : public ObjectSDTree<int> {
public:
  // Empty, over the vertex and face data of a voxel (which must outlive the tree), with the tree
  // parameters 2.0, 0.0, 60, the multithreaded flag set and stores of 1000 elements per block.
  VoxelSDTree(const float* vertices, int vertexCount, const int32_t* faces, int faceCount);

  // Appends the index of every face whose three indices name vertices of the voxel and whose
  // corners span a triangle (the length of (P1 - P0) x (P2 - P0) finite and at least 1e-12), in
  // index order. The indices come from a file: a face outside the vertices is never read.
  void collectFaces();

  // As MeshSDTree::intersect: rc's ray in the voxel's object space, a face's hit id is
  // (id << 16) XOR its index, and the face whose hit id is rc.skipId is skipped when rc.skipOwner
  // is owner. Answers 1 after a hit (distance, weights, face index and hit id in rc.hit), else 0.
  int intersect(KUtils::RaycastRecord& rc, int id, const KUtils::GeometryGenerator* owner) const;

  const float* getVertices() const { return vertices_; }
  const int32_t* getFaces() const { return faces_; }

private:
  void faceCorners(const int& face, KUtils::Vector corners[3]) const override;

  const float* vertices_;
  int vertexCount_;
  const int32_t* faces_;
  int faceCount_;
};
