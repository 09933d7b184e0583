/*
 * Builds voxels of one flat square each and writes them to a proxy file. writeSquaresFile collects
 * a voxel, a box and a flag per square in an in-memory source, keeping the three lists in step,
 * and has that source save itself. fillSquareVoxel lays out the channels, each sized and copied by
 * fillChannel. Preview voxels come after all the mesh voxels.
 */
#include "proxysquares.h"

#include "proxy/meshvoxelsource.h"
#include "proxytestvoxels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Copies size * count bytes, so data must hold at least that many; the default size of 12 is three
// floats or three 32-bit indices.
void fillChannel(VoxelChannel& channel, uint16_t id, uint16_t linked, uint32_t role, const void* data, uint32_t count,
                 uint32_t size = 12) {
  channel.init(size, count, id, linked, role, true);
  std::memcpy(channel.data, data, size_t(size) * count);
}

}  // namespace

void fillSquareVoxel(MeshVoxel& voxel, const ProxySquare& s) {
  const float vertices[12] = {s.x, s.y, s.z, s.x + s.size, s.y, s.z, s.x + s.size, s.y + s.size, s.z,
                              s.x, s.y + s.size, s.z};
  // Both triangles run counterclockwise seen from above: for the first, edge (1, 0, 0) crossed
  // with (1, 1, 0) gives (0, 0, 1), the +z facing that the tests rely on.
  const int32_t faces[6] = {0, 1, 2, 0, 2, 3};
  const VoxelInfo info{{1.0f, 1.0f, 1.0f}, 0, s.mirroredExport ? 1u : 0u};
  const float uvws[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const bool smooth = s.smoothNormal[0] != 0.0f || s.smoothNormal[1] != 0.0f || s.smoothNormal[2] != 0.0f;
  // The channel count is fixed before any is filled, so slots 5 and 6 exist only for a square with
  // a normal.
  VoxelChannel* channels = voxel.setNumChannels(smooth ? 7 : 5);
  fillChannel(channels[0], voxelChannelVertexPositions, voxelChannelFaceIndices, voxelChannelPerVertex, vertices, 4);
  fillChannel(channels[1], voxelChannelFaceIndices, voxelChannelVertexPositions, voxelChannelFaces, faces, 2);
  fillChannel(channels[2], voxelChannelInfo, 0, voxelChannelVoxelWide, &info, 1, sizeof info);
  fillChannel(channels[3], voxelChannelMapVertices + 1, voxelChannelMapFaces + 1, voxelChannelPerVertex, uvws, 4);
  fillChannel(channels[4], voxelChannelMapFaces + 1, 0, voxelChannelFaces, faces, 2);
  if (!smooth) return;
  // All six corners point at normal 0, the single one stored.
  const int32_t normalFaces[6] = {0, 0, 0, 0, 0, 0};
  fillChannel(channels[5], voxelChannelNormals, voxelChannelNormalFaces, voxelChannelPerVertex, s.smoothNormal, 1);
  fillChannel(channels[6], voxelChannelNormalFaces, 0, voxelChannelFaces, normalFaces, 2);
}

std::string writeSquaresFile(const std::string& path, const std::vector<ProxySquare>& squares, bool preview) {
  TestVoxelSource source;
  const auto add = [&](const ProxySquare& s, int flags) {
    source.voxels.emplace_back();
    fillSquareVoxel(source.voxels.back(), s);
    // The box is flat, with equal least and greatest z, and still has to count as a box that rays
    // can hit.
    source.boxes.emplace_back(KUtils::Vector(s.x, s.y, s.z), KUtils::Vector(s.x + s.size, s.y + s.size, s.z));
    source.flags.push_back(flags);
  };
  for (const ProxySquare& square : squares) add(square, meshVoxelGeometry);
  // The preview repeats the first square's place and shape, so only its flag sets it apart; an
  // empty list gets none.
  if (preview && !squares.empty()) add(squares.front(), meshVoxelPreview);
  // A failed save is recorded as a test failure, and the path is still returned.
  EXPECT_EQ(source.saveToFile(path.c_str()), 1) << path;
  return path;
}
