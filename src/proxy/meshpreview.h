// The preview of an export: a reduced copy of the exported meshes, at most maxFaces faces spread
// evenly over all faces that go into the file, that the proxy object draws in the viewport.
// Every preview face has three vertices of its own.
#pragma once

#include "host/point.h"

#include <cstdint>
#include <vector>

class MeshVoxel;

class MeshPreview {
 public:
  static constexpr int maxFaces = 10000;

  // Its arrays take their full size now.
  MeshPreview();
  // Empties the preview for totalFaces faces, to be offered in order.
  void start(uint64_t totalFaces);

  // Offers the next face by its corners: face g is taken when floor(g * maxFaces / total)
  // changes at g and fewer than maxFaces are taken, so all faces are taken up to maxFaces.
  void offerFace(const Point3& a, const Point3& b, const Point3& c);
  int numFaces() const { return numFaces_; }
  int numVertices() const { return 3 * numFaces_; }
  const float* vertices() const { return vertices_.data(); }

  // Gives voxel the preview's positions (channel 0) and faces (channel 1), which it borrows:
  // returnFrom must detach them before the voxel frees its channels.
  void lendTo(MeshVoxel& voxel);
  static void returnFrom(MeshVoxel& voxel);

 private:
  uint64_t totalFaces_ = 0;
  uint64_t offered_ = 0;
  int numFaces_ = 0;
  std::vector<float> vertices_;
  std::vector<int32_t> faces_;
};
