#include "cameraicon.h"

#include "host/mesh.h"

namespace lensik {

namespace {

// A body of 12.8 x 12.8 x 10 round the origin, and a lens from a square of half side 3.2 on the
// body's front face to one of half side 5.12 another 11.4 ahead.
Mesh buildIcon() {
  constexpr float body = 6.4f, depth = 5.0f, lensNear = 3.2f, lensFar = 5.12f, lensLength = 11.4f;
  const struct {
    float half, z;
  } squares[] = {{body, -depth}, {body, depth}, {lensNear, depth}, {lensFar, depth + lensLength}};
  Mesh mesh;
  mesh.setNumVerts(16);
  for (int s = 0; s < 4; ++s) {
    const float h = squares[s].half, z = squares[s].z;
    const Point3 corners[] = {{-h, -h, z}, {h, -h, z}, {h, h, z}, {-h, h, z}};
    // Turned by pi about x: the lens then looks along -z.
    for (int c = 0; c < 4; ++c) mesh.setVert(4 * s + c, Point3(corners[c].x, -corners[c].y, -corners[c].z));
  }
  // Each closed box (body: squares 0 and 1, lens: 2 and 3) has two caps and four sides.
  const int quads[][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  mesh.setNumFaces(24);
  int face = 0;
  for (int box = 0; box < 2; ++box) {
    for (const auto& q : quads) {
      const int v[4] = {8 * box + q[0], 8 * box + q[1], 8 * box + q[2], 8 * box + q[3]};
      mesh.faces[face].setVerts(v[0], v[1], v[2]);
      mesh.faces[face++].setEdgeVisFlags(1, 1, 0);
      mesh.faces[face].setVerts(v[2], v[3], v[0]);
      mesh.faces[face++].setEdgeVisFlags(1, 1, 0);
    }
  }
  mesh.buildNormals();
  return mesh;
}

}  // namespace

const Mesh& cameraIconMesh() {
  static const Mesh icon = buildIcon();
  return icon;
}

}  // namespace lensik
