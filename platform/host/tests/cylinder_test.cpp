// The host's procedural cylinder: a closed mesh with smooth sides and flat caps.
#include "host/primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace {

constexpr float kEps = 1e-5f;

TEST(Primitives, CylinderIsClosedWithOutwardFaces) {
  auto cylinder = std::unique_ptr<TriObject>(CreateCylinderObject(2.0f, 3.0f, 6));
  Mesh &m = cylinder->GetMesh();
  ASSERT_EQ(m.getNumVerts(), 14);
  ASSERT_EQ(m.getNumFaces(), 24);
  Box3 bounds = m.getBoundingBox();
  EXPECT_NEAR(bounds.pmin.z, 0.0f, kEps);
  EXPECT_NEAR(bounds.pmax.z, 3.0f, kEps);
  EXPECT_NEAR(bounds.pmax.x, 2.0f, kEps);

  // Every edge of a closed surface joins exactly two faces, once in each direction.
  std::map<std::pair<DWORD, DWORD>, int> edges;
  for (int f = 0; f < m.getNumFaces(); ++f)
    for (int c = 0; c < 3; ++c) ++edges[{m.faces[f].v[c], m.faces[f].v[(c + 1) % 3]}];
  for (const auto &[edge, count] : edges) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
  }

  m.buildNormals();
  const Point3 axisMid(0.0f, 0.0f, 1.5f);
  for (int f = 0; f < m.getNumFaces(); ++f) {
    const Face &face = m.faces[f];
    const Point3 mid = (m.verts[face.v[0]] + m.verts[face.v[1]] + m.verts[face.v[2]]) / 3.0f;
    EXPECT_GT(DotProd(m.getFaceNormal(f), mid - axisMid), 0.0f) << "face " << f;
    switch (face.getMatID()) {
    case 1:
      EXPECT_EQ(face.getSmGroup(), 2u);
      EXPECT_NEAR(m.getFaceNormal(f).z, -1.0f, kEps);
      break;
    case 2:
      EXPECT_EQ(face.getSmGroup(), 4u);
      EXPECT_NEAR(m.getFaceNormal(f).z, 1.0f, kEps);
      break;
    default:
      EXPECT_EQ(face.getMatID(), 3);
      EXPECT_EQ(face.getSmGroup(), 1u);
      EXPECT_NEAR(m.getFaceNormal(f).z, 0.0f, kEps);
    }
  }
  // A rim vertex serves the smooth side and one flat cap: two render normals. The side's is
  // level and within half a side of the radial direction (area weighting of the split quads
  // turns it a little).
  for (int i = 2; i < m.getNumVerts(); ++i) {
    const RVertex &rv = m.rVerts[i];
    ASSERT_EQ(rv.NumNormals(), 2);
    for (int n = 0; n < 2; ++n) {
      if (rv.GetNormal(n).getSmGroup() != 1u) continue;
      const Point3 radial = Point3(m.verts[i].x, m.verts[i].y, 0.0f) / 2.0f;
      EXPECT_NEAR(rv.GetNormal(n).getNormal().z, 0.0f, kEps);
      EXPECT_GT(DotProd(rv.GetNormal(n).getNormal(), radial), std::cos(3.14159265f / 6.0f));
    }
  }
}

TEST(Primitives, CylinderMapsSideAroundAndCapsFlat) {
  auto cylinder = std::unique_ptr<TriObject>(CreateCylinderObject(2.0f, 3.0f, 4));
  Mesh &m = cylinder->GetMesh();
  const TVFace *tf = m.mapFaces(1);
  ASSERT_NE(tf, nullptr);
  for (int f = 0; f < m.getNumFaces(); ++f) {
    const Face &face = m.faces[f];
    for (int c = 0; c < 3; ++c) {
      ASSERT_LT(static_cast<int>(tf[f].t[c]), m.getNumMapVerts(1));
      const UVVert &uv = m.tVerts[tf[f].t[c]];
      const Point3 &p = m.verts[face.v[c]];
      if (face.getMatID() == 3) {
        EXPECT_NEAR(uv.y, p.z / 3.0f, kEps);
      } else {
        EXPECT_NEAR(uv.x, p.x / 4.0f + 0.5f, kEps);
        EXPECT_NEAR(uv.y, p.y / 4.0f + 0.5f, kEps);
      }
    }
  }
  // The side's last quad closes the seam at u = 1, not back at 0.
  float maxU = 0.0f;
  for (int f = 0; f < m.getNumFaces(); ++f)
    if (m.faces[f].getMatID() == 3)
      for (DWORD t : tf[f].t) maxU = std::max(maxU, m.tVerts[t].x);
  EXPECT_NEAR(maxU, 1.0f, kEps);
}

} // namespace
