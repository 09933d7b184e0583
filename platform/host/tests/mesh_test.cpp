// The host mesh: face words, map channels, render normals per smoothing group, specified
// normals, and the procedural primitives built on it.
#include "host/mesh.h"
#include "host/primitives.h"

#include "winhooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr float kEps = 1e-5f;

void expectPoint(const Point3 &got, const Point3 &want, float eps = kEps) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

TEST(Face, FlagWordHoldsEdgesHiddenAndMaterialId) {
  Face f;
  EXPECT_EQ(f.flags, EDGE_ALL);
  f.setMatID(0x1234);
  f.setEdgeVisFlags(1, 0, 1);
  f.SetHide(true);
  EXPECT_EQ(f.flags, (0x1234u << 16) | EDGE_A | EDGE_C | FACE_HIDDEN);
  EXPECT_EQ(f.getMatID(), 0x1234);
  EXPECT_EQ(f.getEdgeVis(1), 0);
  EXPECT_EQ(f.getEdgeVis(2), 1);
  f.SetHide(false);
  f.setMatID(2);
  EXPECT_EQ(f.flags, (2u << 16) | EDGE_A | EDGE_C);
}

// Four triangles around the centre vertex 0 of a square pyramid roof: (0,0,1) over the corners
// (+-1, +-1, 0). Face k joins the centre to corners k and k+1.
Mesh roof(const DWORD groups[4]) {
  Mesh m;
  m.setNumVerts(5);
  m.setVert(0, Point3(0.0f, 0.0f, 1.0f));
  const Point3 corners[4] = {{1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}, {-1.0f, -1.0f, 0.0f}};
  for (int i = 0; i < 4; ++i) m.setVert(i + 1, corners[i]);
  m.setNumFaces(4);
  for (int k = 0; k < 4; ++k) {
    m.faces[k].setVerts(0, 1 + k, 1 + (k + 1) % 4);
    m.faces[k].setSmGroup(groups[k]);
  }
  m.buildNormals();
  return m;
}

TEST(Mesh, RenderNormalsFollowSmoothingGroups) {
  // The four face normals are (1,0,1), (0,1,1), (-1,0,1), (0,-1,1) over sqrt 2.
  const float s = 0.70710678f;
  struct Case {
    const char *name;
    DWORD groups[4];
    int count;
    Point3 first;
  } cases[] = {
      {"one group smooths all four", {1, 1, 1, 1}, 1, Point3(0.0f, 0.0f, 1.0f)},
      {"two groups, two normals", {1, 1, 2, 2}, 2, Point3(s * s, s * s, 2 * s * s).Normalize()},
      {"a face with both bits joins them", {1, 3, 2, 2}, 1, Point3(0.0f, 0.0f, 1.0f)},
      {"flat faces give none", {0, 0, 0, 0}, 0, Point3()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m = roof(c.groups);
    ASSERT_NE(m.rVerts, nullptr);
    EXPECT_TRUE(m.normalsBuilt);
    const RVertex &rv = m.rVerts[0];
    EXPECT_EQ(rv.NumNormals(), c.count);
    if (c.count > 0) expectPoint(rv.GetNormal(0).getNormal(), c.first);
    expectPoint(m.getFaceNormal(0), Point3(s, 0.0f, s));
  }
}

TEST(Mesh, SeparateGroupsKeepTheirBits) {
  const DWORD groups[4] = {1, 1, 4, 4};
  Mesh m = roof(groups);
  const RVertex &rv = m.rVerts[0];
  ASSERT_EQ(rv.NumNormals(), 2);
  EXPECT_EQ(rv.GetNormal(0).getSmGroup() | rv.GetNormal(1).getSmGroup(), 5u);
  EXPECT_NE(rv.GetNormal(0).getSmGroup(), rv.GetNormal(1).getSmGroup());
  // Corner 1 is used by faces 0 and 3 (groups 1 and 4): two normals too.
  EXPECT_EQ(m.rVerts[1].NumNormals(), 2);
}

// The render normals of merging each smoothed face into the groups of its vertices one face at a
// time, one list per vertex: the plain form of what buildNormals computes.
std::vector<std::vector<RNormal>> mergedFaceByFace(const Mesh &m) {
  std::vector<std::vector<RNormal>> perVertex(static_cast<size_t>(m.getNumVerts()));
  for (int f = 0; f < m.getNumFaces(); ++f) {
    const Face &face = m.faces[f];
    if (face.smGroup == 0) continue;
    const Point3 &p0 = m.verts[face.v[0]], &p1 = m.verts[face.v[1]], &p2 = m.verts[face.v[2]];
    for (DWORD v : face.v) {
      std::vector<RNormal> &groups = perVertex[v];
      RNormal merged;
      merged.smGroup = face.smGroup;
      merged.normal = CrossProd(p1 - p0, p2 - p0);
      for (auto it = groups.begin(); it != groups.end();) {
        if (it->smGroup & merged.smGroup) {
          merged.smGroup |= it->smGroup;
          merged.normal += it->normal;
          it = groups.erase(it);
        } else {
          ++it;
        }
      }
      groups.push_back(merged);
    }
  }
  for (auto &groups : perVertex)
    for (RNormal &n : groups) n.normal = n.normal.Normalize();
  return perVertex;
}

// The processors the host sees while it lives, as the program's --threads sets them.
class ProcessorsSeen {
public:
  explicit ProcessorsSeen(int count) { kwin32::hooks::setProcessorCount(static_cast<DWORD>(count)); }
  ~ProcessorsSeen() { kwin32::hooks::setProcessorCount(0); }
};

struct NormalGrid {
  int side;
  int processors;
};

class MeshNormals : public testing::TestWithParam<NormalGrid> {};

// A bumpy grid whose faces take random single and multi-bit groups (some none), with a face that
// names one vertex twice: shared, split and merged vertex normals, bit for bit, on one thread and
// split over face and vertex ranges.
TEST_P(MeshNormals, MatchMergingFaceByFace) {
  const int side = GetParam().side;
  const ProcessorsSeen processors(GetParam().processors);
  Mesh m;
  m.setNumVerts((side + 1) * (side + 1));
  for (int j = 0; j <= side; ++j)
    for (int i = 0; i <= side; ++i)
      m.setVert(j * (side + 1) + i, Point3(0.37f * i, 0.29f * j, std::sin(0.7f * i) * std::cos(0.45f * j)));
  m.setNumFaces(2 * side * side + 1);
  std::minstd_rand next(4711);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const int v = j * (side + 1) + i, f = 2 * (j * side + i);
      m.faces[f].setVerts(v, v + 1, v + side + 2);
      m.faces[f + 1].setVerts(v, v + side + 2, v + side + 1);
    }
  m.faces[2 * side * side].setVerts(5, 5, 40);
  for (int f = 0; f < m.getNumFaces(); ++f) {
    const uint32_t r = static_cast<uint32_t>(next());
    m.faces[f].setSmGroup(r % 8 == 0 ? 0u : (1u << (r >> 8) % 5) | (r % 5 == 0 ? 1u << (r >> 16) % 5 : 0u));
  }
  m.buildNormals();
  for (int f = 0; f < m.getNumFaces(); ++f) {
    const Face &face = m.faces[f];
    const Point3 &p0 = m.verts[face.v[0]], &p1 = m.verts[face.v[1]], &p2 = m.verts[face.v[2]];
    ASSERT_EQ(m.getFaceNormal(f), CrossProd(p1 - p0, p2 - p0).Normalize()) << "face " << f;
  }
  const auto want = mergedFaceByFace(m);
  int split = 0;
  for (int v = 0; v < m.getNumVerts(); ++v) {
    const RVertex &rv = m.rVerts[v];
    ASSERT_EQ(rv.NumNormals(), static_cast<int>(want[v].size())) << "vertex " << v;
    split += rv.NumNormals() > 1;
    for (int k = 0; k < rv.NumNormals(); ++k) {
      EXPECT_EQ(rv.GetNormal(k).getSmGroup(), want[v][k].smGroup) << "vertex " << v << " normal " << k;
      EXPECT_EQ(rv.GetNormal(k).getNormal(), want[v][k].normal) << "vertex " << v << " normal " << k;
    }
  }
  EXPECT_GT(split, side);
}

INSTANTIATE_TEST_SUITE_P(Grids, MeshNormals, testing::Values(NormalGrid{24, 1}, NormalGrid{300, 1}, NormalGrid{300, 7}));

// Resizing keeps what it is asked to keep and makes every other element new, also where a large
// mesh's arrays are made on several threads over memory that held earlier faces.
TEST(Mesh, ResizedVerticesAndFacesStartNewWhereNotKept) {
  const ProcessorsSeen processors(4);
  for (int count : {5, 200000}) {
    SCOPED_TRACE(count);
    Mesh m;
    m.setNumVerts(count);
    m.setNumFaces(count);
    for (int i = 0; i < count; ++i) {
      m.setVert(i, Point3(1.0f, 2.0f, 3.0f));
      m.faces[i].setVerts(1, 2, 3);
      m.faces[i].setSmGroup(6);
      m.faces[i].SetHide(true);
    }
    m.setNumVerts(2 * count, TRUE);
    m.setNumFaces(2 * count, TRUE);
    for (int i : {0, count - 1, count, 2 * count - 1}) {
      const bool kept = i < count;
      EXPECT_EQ(m.verts[i], kept ? Point3(1.0f, 2.0f, 3.0f) : Point3(0.0f, 0.0f, 0.0f)) << i;
      EXPECT_EQ(m.faces[i].v[2], kept ? 3u : 0u) << i;
      EXPECT_EQ(m.faces[i].smGroup, kept ? 6u : 0u) << i;
      EXPECT_EQ(m.faces[i].flags, kept ? (EDGE_ALL | FACE_HIDDEN) : EDGE_ALL) << i;
    }
    m.setNumVerts(count);
    m.setNumFaces(count);
    EXPECT_EQ(m.verts[count - 1], Point3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(m.faces[count - 1].v[0], 0u);
    EXPECT_EQ(m.faces[count - 1].flags, EDGE_ALL);
  }
}

TEST(Mesh, TakenVerticesAndFacesLeaveTheMeshAsSetOneByOne) {
  const DWORD groups[4] = {1, 1, 1, 1};
  Mesh m = roof(groups);
  m.checkNormals(TRUE);
  m.setMapSupport(3);
  m.faceSel.Set(0);
  UnfilledLargeVector<Point3> verts = {Point3(0.0f, 0.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f)};
  UnfilledLargeVector<Face> faces(2, Face());
  faces[0].setVerts(0, 1, 2);
  faces[1].setVerts(1, 2, 0);
  faces[1].setSmGroup(4);
  m.setVerts(std::move(verts));
  m.setFaces(std::move(faces));
  ASSERT_EQ(m.numVerts, 3);
  EXPECT_EQ(m.verts[1], Point3(1.0f, 0.0f, 0.0f));
  ASSERT_EQ(m.numFaces, 2);
  EXPECT_EQ(m.faces[1].v[0], 1u);
  EXPECT_EQ(m.faces[1].smGroup, 4u);
  EXPECT_EQ(m.faces[1].flags, EDGE_ALL);
  EXPECT_FALSE(m.normalsBuilt);
  EXPECT_EQ(m.rVerts, nullptr);
  EXPECT_EQ(m.faceSel.GetSize(), 2);
  EXPECT_EQ(m.faceSel[0], 0);
  ASSERT_NE(m.mapFaces(3), nullptr);
  m.mapFaces(3)[1].setTVerts(1, 1, 1);
  m.checkNormals(TRUE);
  expectPoint(m.getNormal(0), Point3(0.0f, 0.0f, 1.0f));
}

TEST(Mesh, ChangingGeometryDropsTheNormals) {
  const DWORD groups[4] = {1, 1, 1, 1};
  Mesh m = roof(groups);
  m.setNumVerts(5, TRUE);
  EXPECT_FALSE(m.normalsBuilt);
  EXPECT_EQ(m.rVerts, nullptr);
  m.checkNormals(TRUE);
  EXPECT_TRUE(m.normalsBuilt);
  expectPoint(m.getNormal(0), Point3(0.0f, 0.0f, 1.0f));
}

TEST(Mesh, MapChannelsHoldOneMapFacePerFace) {
  Mesh m;
  m.setNumFaces(3);
  EXPECT_FALSE(m.mapSupport(1));
  EXPECT_EQ(m.mapVerts(3), nullptr);
  m.setMapSupport(3);
  m.setNumMapVerts(3, 4);
  ASSERT_TRUE(m.mapSupport(3));
  EXPECT_EQ(m.getNumMaps(), 4);
  EXPECT_EQ(m.getNumMapVerts(3), 4);
  ASSERT_NE(m.mapFaces(3), nullptr);
  m.mapFaces(3)[2].setTVerts(1, 2, 3);
  m.setNumFaces(5, TRUE);
  EXPECT_EQ(m.mapFaces(3)[2].t[2], 3u);
  // Channel 1 is the default texture channel.
  m.setNumTVerts(2);
  m.setNumTVFaces(5);
  EXPECT_TRUE(m.mapSupport(1));
  EXPECT_EQ(m.mapVerts(1), m.tVerts);
  EXPECT_EQ(m.mapFaces(1), m.tvFace);
  EXPECT_EQ(m.getNumTVerts(), 2);
  m.setMapSupport(3, FALSE);
  EXPECT_EQ(m.getNumMapVerts(3), 0);
  EXPECT_EQ(m.mapVerts(-1), nullptr);
  EXPECT_EQ(m.mapVerts(MAX_MESHMAPS), nullptr);
}

TEST(Mesh, TextureVerticesAndTextureFacesAreSizedApart) {
  Mesh m;
  m.setNumFaces(2);
  m.setNumTVerts(3);
  EXPECT_EQ(m.getNumTVerts(), 3);
  EXPECT_EQ(m.getNumTVFaces(), 0);
  EXPECT_EQ(m.tvFace, nullptr);
  // Faces added later give texture faces only to a mesh that has some.
  m.setNumFaces(4, TRUE);
  EXPECT_EQ(m.getNumTVFaces(), 0);
  m.setNumTVFaces(4);
  m.setNumFaces(5, TRUE);
  EXPECT_EQ(m.getNumTVFaces(), 5);
  m.setNumTVerts(0);
  EXPECT_EQ(m.tVerts, nullptr);
  EXPECT_EQ(m.getNumTVFaces(), 5);
}

TEST(Mesh, CopiesAreDeep) {
  auto box = std::unique_ptr<TriObject>(CreateBoxObject(2.0f, 2.0f, 2.0f));
  Mesh &original = box->GetMesh();
  original.SpecifyNormals();
  original.GetSpecifiedNormals()->SetNumNormals(1);
  Mesh copy(original);
  ASSERT_EQ(copy.getNumFaces(), 12);
  copy.verts[0] = Point3(9.0f, 9.0f, 9.0f);
  copy.mapVerts(1)[0] = UVVert(5.0f, 5.0f, 5.0f);
  copy.GetSpecifiedNormals()->Normal(0) = Point3(1.0f, 0.0f, 0.0f);
  EXPECT_NE(original.verts[0], Point3(9.0f, 9.0f, 9.0f));
  EXPECT_NE(original.mapVerts(1)[0], UVVert(5.0f, 5.0f, 5.0f));
  EXPECT_EQ(original.GetSpecifiedNormals()->Normal(0), Point3());
  EXPECT_NE(copy.verts, original.verts);
  Mesh assigned;
  assigned = copy;
  EXPECT_EQ(assigned.verts[0], Point3(9.0f, 9.0f, 9.0f));
  EXPECT_EQ(assigned.rVerts, nullptr);
}

TEST(MeshNormalSpec, CheckNormalsNormalisesAndMarksThemBuilt) {
  Mesh m;
  EXPECT_EQ(m.GetSpecifiedNormals(), nullptr);
  m.SpecifyNormals();
  MeshNormalSpec *spec = m.GetSpecifiedNormals();
  spec->SetNumNormals(2);
  spec->SetNumFaces(1);
  spec->Normal(0) = Point3(0.0f, 3.0f, 4.0f);
  spec->SetNormalIndex(0, 2, 1);
  spec->CheckNormals();
  EXPECT_EQ(spec->GetFlags(), MESH_NORMAL_NORMALS_BUILT | MESH_NORMAL_NORMALS_COMPUTED);
  expectPoint(spec->GetNormalArray()[0], Point3(0.0f, 0.6f, 0.8f));
  EXPECT_EQ(spec->GetNormalArray()[1], Point3());
  EXPECT_EQ(spec->GetNormalIndex(0, 2), 1);
  EXPECT_EQ(spec->GetNormalIndex(0, 0), 0);
  m.ClearSpecifiedNormals();
  EXPECT_EQ(m.GetSpecifiedNormals(), nullptr);
}

// Every face of a closed primitive faces away from its centre, and every face has map corners.
void expectOutward(Mesh &m, const Point3 &centre) {
  m.buildNormals();
  const TVFace *tf = m.mapFaces(1);
  ASSERT_NE(tf, nullptr);
  for (int f = 0; f < m.getNumFaces(); ++f) {
    const Face &face = m.faces[f];
    Point3 mid = (m.verts[face.v[0]] + m.verts[face.v[1]] + m.verts[face.v[2]]) / 3.0f;
    EXPECT_GT(DotProd(m.getFaceNormal(f), mid - centre), 0.0f) << "face " << f;
    for (DWORD t : tf[f].t) EXPECT_LT(static_cast<int>(t), m.getNumMapVerts(1)) << "face " << f;
  }
}

TEST(Primitives, BoxHasSixSidesWithTheirGroupsAndIds) {
  auto box = std::unique_ptr<TriObject>(CreateBoxObject(4.0f, 2.0f, 3.0f));
  Mesh &m = box->GetMesh();
  ASSERT_EQ(m.getNumVerts(), 8);
  ASSERT_EQ(m.getNumFaces(), 12);
  Box3 bounds = m.getBoundingBox();
  expectPoint(bounds.pmin, Point3(-1.0f, -2.0f, 0.0f));
  expectPoint(bounds.pmax, Point3(1.0f, 2.0f, 3.0f));
  expectOutward(m, Point3(0.0f, 0.0f, 1.5f));
  // Side order bottom, top, front, right, back, left: their outward normals.
  const Point3 sides[6] = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
  for (int s = 0; s < 6; ++s) {
    for (int f = 2 * s; f < 2 * s + 2; ++f) {
      EXPECT_EQ(m.faces[f].getSmGroup(), 1u << s);
      EXPECT_EQ(m.faces[f].getMatID(), s + 1);
      EXPECT_EQ(m.faces[f].getEdgeVis(2), 0);
      expectPoint(m.getFaceNormal(f), sides[s]);
    }
  }
  // A box corner meets three sides of different groups: three render normals.
  EXPECT_EQ(m.rVerts[0].NumNormals(), 3);
}

TEST(Primitives, PlaneFacesUpAndMapsItsSquare) {
  auto plane = std::unique_ptr<TriObject>(CreatePlaneObject(4.0f, 6.0f, 2, 3));
  Mesh &m = plane->GetMesh();
  ASSERT_EQ(m.getNumFaces(), 12);
  ASSERT_EQ(m.getNumVerts(), 12);
  m.buildNormals();
  for (int f = 0; f < m.getNumFaces(); ++f) expectPoint(m.getFaceNormal(f), Point3(0.0f, 0.0f, 1.0f));
  // The map follows the position: u = x / width + 0.5, v = y / length + 0.5.
  for (int i = 0; i < m.getNumVerts(); ++i) {
    EXPECT_NEAR(m.tVerts[i].x, m.verts[i].x / 6.0f + 0.5f, kEps);
    EXPECT_NEAR(m.tVerts[i].y, m.verts[i].y / 4.0f + 0.5f, kEps);
  }
}

TEST(Primitives, SphereIsClosedAroundTheOrigin) {
  auto sphere = std::unique_ptr<TriObject>(CreateSphereObject(2.0f, 8));
  Mesh &m = sphere->GetMesh();
  ASSERT_EQ(m.getNumVerts(), 2 + 3 * 8);
  ASSERT_EQ(m.getNumFaces(), 2 * 8 * 3);
  for (int i = 0; i < m.getNumVerts(); ++i) EXPECT_NEAR(m.verts[i].Length(), 2.0f, kEps);
  expectOutward(m, Point3());
  // One smoothing group: every render normal is near the radial direction, and exactly radial
  // at the poles, where the faces around the vertex are all alike.
  for (int i = 0; i < m.getNumVerts(); ++i) {
    EXPECT_EQ(m.rVerts[i].NumNormals(), 1);
    EXPECT_GT(DotProd(m.getNormal(i), m.verts[i] / 2.0f), 0.95f);
  }
  expectPoint(m.getNormal(0), Point3(0.0f, 0.0f, -1.0f));
  expectPoint(m.getNormal(1), Point3(0.0f, 0.0f, 1.0f));
}

} // namespace
