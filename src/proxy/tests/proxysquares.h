// Proxy mesh files of flat squares for the proxy voxel and proxy render tests: each mesh voxel is
// one square of two triangles facing +z, written with the proxy file writer.
#pragma once

#include "proxy/meshvoxel.h"

#include <string>
#include <vector>

struct ProxySquare {
  float x = 0.0f, y = 0.0f;  // the corner of least x and y
  float size = 1.0f;
  float z = 0.0f;
  bool mirroredExport = false;  // channel 3 says the export transform mirrored
  // Channel 4 and 5 give every corner this normal; none when zero.
  float smoothNormal[3] = {0.0f, 0.0f, 0.0f};
};

// The square's voxel: channels 0 and 1, channel 3, map channel 1 running from (0, 0) to (1, 1)
// over the square, and channels 4 and 5 when asked.
void fillSquareVoxel(MeshVoxel& voxel, const ProxySquare& square);

// Writes a file of one mesh voxel per square (flag 1, boxed by its square), and a preview voxel
// of the first square (flag 2) when preview is set; answers the path.
std::string writeSquaresFile(const std::string& path, const std::vector<ProxySquare>& squares, bool preview = false);
