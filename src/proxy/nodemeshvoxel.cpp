/*
 * Copies a host mesh into the channels of one voxel, with positions and normals carried through
 * the export transform. The cofactor matrix of the transform serves twice, for the mirror test and
 * for turning the normals. The supported maps have to be counted before any channel is filled,
 * since the number of channels is set first and each is then filled by its index; the map channels
 * take a running index and the normals follow them.
 */
#include "proxy/nodemeshvoxel.h"

#include "geometry/staticmeshinfo.h"
#include "host/matrix3.h"
#include "host/mesh.h"
#include "proxy/meshvoxel.h"

#include <cmath>
#include <cstring>

namespace {

// Channel i as described, its data allocated (absent for zero elements).
VoxelChannel& channel(MeshVoxel& voxel, int i, uint32_t size, uint32_t count, uint16_t id, uint16_t linked,
                      uint32_t role) {
  VoxelChannel& c = voxel.getChannel(i);
  c.init(size, count, id, linked, role, true);
  return c;
}

template <class T>
T* elements(VoxelChannel& c) {
  return static_cast<T*>(c.data);
}

}  // namespace

void buildNodeMeshVoxel(Mesh& mesh, const Matrix3& transform, MeshVoxel& voxel, const float wireColour[3]) {
  const Point3 r0 = transform.GetRow(0), r1 = transform.GetRow(1), r2 = transform.GetRow(2);
  // Rows of the cofactor matrix: n times it is det times n by the inverse transpose.
  const Point3 cofactor[3] = {CrossProd(r1, r2), CrossProd(r2, r0), CrossProd(r0, r1)};
  // r0 dotted with r1 x r2 is the determinant, negative when the transform flips handedness.
  const bool mirrored = DotProd(r0, cofactor[0]) < 0.0f;

  StaticMeshInfo info;
  info.init();
  info.update(mesh);

  const int numFaces = mesh.getNumFaces();
  int maps = 0;
  for (int n = 0; n < mesh.getNumMaps(); n++) maps += mesh.mapSupport(n) ? 1 : 0;
  voxel.freeMem();
  // Four fixed channels, two per supported map and two for the normals: with 2 maps that is 10,
  // the maps at 4 to 7 and the normals at 8 and 9.
  voxel.setNumChannels(6 + 2 * maps);

  VoxelChannel& positions = channel(voxel, 0, 12, uint32_t(mesh.getNumVerts()), voxelChannelVertexPositions,
                                    voxelChannelFaceIndices, voxelChannelPerVertex);
  for (int v = 0; v < mesh.getNumVerts(); v++) {
    const Point3 p = mesh.getVert(v) * transform;
    // Copies 12 consecutive bytes from x on, so it relies on Point3 holding x, y and z side by
    // side as floats.
    std::memcpy(elements<float>(positions) + 3 * size_t(v), &p.x, 12);
  }
  VoxelChannel& faces = channel(voxel, 1, 12, uint32_t(numFaces), voxelChannelFaceIndices,
                                voxelChannelVertexPositions, voxelChannelFaces);
  VoxelChannel& faceInfo =
      channel(voxel, 2, 12, uint32_t(numFaces), voxelChannelFaceInfo, 0, voxelChannelPerFace);
  for (int f = 0; f < numFaces; f++) {
    const Face& face = mesh.faces[f];
    for (int k = 0; k < 3; k++) elements<int32_t>(faces)[3 * size_t(f) + k] = int32_t(face.v[k]);
    uint32_t* words = elements<uint32_t>(faceInfo) + 3 * size_t(f);
    words[0] = face.smGroup;
    words[1] = face.flags;
    words[2] = face.getMatID();
  }
  VoxelChannel& infoChannel = channel(voxel, 3, sizeof(VoxelInfo), 1, voxelChannelInfo, 0, voxelChannelVoxelWide);
  const VoxelInfo voxelInfo{{wireColour[0], wireColour[1], wireColour[2]}, uint32_t(mesh.getSmoothFlags()),
                            mirrored ? 1u : 0u};
  std::memcpy(infoChannel.data, &voxelInfo, sizeof voxelInfo);

  int next = 4;
  for (int n = 0; n < mesh.getNumMaps(); n++) {
    if (!mesh.mapSupport(n)) continue;
    const int count = mesh.getNumMapVerts(n);
    VoxelChannel& mapVerts = channel(voxel, next++, 12, uint32_t(count), uint16_t(voxelChannelMapVertices + n),
                                     uint16_t(voxelChannelMapFaces + n), voxelChannelPerVertex);
    // A channel of zero elements has no data to copy into.
    if (count > 0) std::memcpy(mapVerts.data, mesh.mapVerts(n), 12 * size_t(count));
    VoxelChannel& mapFaces =
        channel(voxel, next++, 12, uint32_t(numFaces), uint16_t(voxelChannelMapFaces + n), 0, voxelChannelFaces);
    const TVFace* tv = mesh.mapFaces(n);
    for (int f = 0; f < numFaces; f++)
      for (int k = 0; k < 3; k++) elements<int32_t>(mapFaces)[3 * size_t(f) + k] = int32_t(tv[f].t[k]);
  }

  const uint32_t numNormals = uint32_t(info.normals.size());
  VoxelChannel& normals =
      channel(voxel, next++, 12, numNormals, voxelChannelNormals, voxelChannelNormalFaces, voxelChannelPerVertex);
  for (uint32_t i = 0; i < numNormals; i++) {
    const KUtils::Vector& n = info.normals[i];
    Point3 m = cofactor[0] * n.x + cofactor[1] * n.y + cofactor[2] * n.z;
    const float length = std::sqrt(DotProd(m, m));
    // A normal that the transform shrinks to nearly nothing keeps its length, which avoids
    // dividing by zero.
    if (length >= 1e-6f) m = m / length;
    // With a negative determinant the cofactors reverse each normal, and this turns it back:
    // mirroring x takes (0, 0, 1) to (0, 0, -1), then to (0, 0, 1).
    if (mirrored) m = -m;
    std::memcpy(elements<float>(normals) + 3 * size_t(i), &m.x, 12);
  }
  VoxelChannel& normalFaces =
      channel(voxel, next, 12, uint32_t(numFaces), voxelChannelNormalFaces, 0, voxelChannelFaces);
  if (numFaces > 0) std::memcpy(normalFaces.data, info.faceNormalIndex.data(), 12 * size_t(numFaces));
}
