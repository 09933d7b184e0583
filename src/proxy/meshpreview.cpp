/*
 * Thins a stream of faces down to a bounded, evenly spread sample and lends the result to a voxel
 * without copying it. The order is start, one offerFace per counted face, lendTo, and returnFrom
 * before the voxel is freed or lent to again. The arrays never change size after construction, so
 * lent pointers stay valid.
 */
#include "proxy/meshpreview.h"

#include "proxy/meshvoxel.h"

MeshPreview::MeshPreview() : vertices_(9 * size_t(maxFaces)), faces_(3 * size_t(maxFaces)) {}

void MeshPreview::start(uint64_t totalFaces) {
  totalFaces_ = totalFaces;
  offered_ = 0;
  numFaces_ = 0;
}

// With 20000 faces, g = 0 gives 0 and 0 and is skipped, g = 1 gives 0 and 1 and is taken, so every
// second face stays. A total of 0 would divide by zero, so no face may be offered then.
void MeshPreview::offerFace(const Point3& a, const Point3& b, const Point3& c) {
  const uint64_t g = offered_++;
  // 64-bit products: a face index times 10000 fits for any mesh a host can hold.
  if (numFaces_ >= maxFaces || g * maxFaces / totalFaces_ == (g + 1) * maxFaces / totalFaces_) return;
  float* corner = &vertices_[9 * size_t(numFaces_)];
  for (const Point3* p : {&a, &b, &c}) {
    *corner++ = p->x;
    *corner++ = p->y;
    *corner++ = p->z;
  }
  // No corners are shared: face 2 gets the indices 6, 7 and 8.
  for (int k = 0; k < 3; k++) faces_[3 * size_t(numFaces_) + k] = 3 * numFaces_ + k;
  numFaces_++;
}

void MeshPreview::lendTo(MeshVoxel& voxel) {
  VoxelChannel* channels = voxel.setNumChannels(2);
  channels[0].init(12, uint32_t(numVertices()), voxelChannelVertexPositions, voxelChannelFaceIndices,
                   voxelChannelPerVertex, false);
  channels[1].init(12, uint32_t(numFaces_), voxelChannelFaceIndices, voxelChannelVertexPositions, voxelChannelFaces,
                   false);
  if (numFaces_ == 0) return;
  channels[0].data = vertices_.data();
  channels[1].data = faces_.data();
}

void MeshPreview::returnFrom(MeshVoxel& voxel) {
  for (int i = 0; i < voxel.getNumChannels(); i++) voxel.getChannel(i).data = nullptr;
}
