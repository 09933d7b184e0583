// What a render mesh derives from its host mesh: smoothed normals from the three sources, face
// adjacency and vertex normals, displacement normals and per-channel bump vectors, and the lazy
// builds under concurrent requests.
#include "geometry/meshnormals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <latch>
#include <random>
#include <thread>

#include "foundation/winthreadmanager.h"
#include "geometry/staticmeshinfo.h"
#include "geometrytestdoubles.h"
#include "host/hosthooks.h"
#include "sobrane/testing/expectnear.h"

using KUtils::Vector;
using namespace geometrytest;

namespace {

void expectVector(const Vector& got, const Vector& want, float eps = 1e-5f) { expectNearVector(got, want, eps); }

Vector unit(float x, float y, float z) { return KUtils::normalize(Vector(x, y, z)); }

// Scripts the host's normal build for one test.
class HostNormalBuild {
public:
  explicit HostNormalBuild(hosthooks::NormalBuild behaviour) { hosthooks::setNormalBuild(behaviour); }
  ~HostNormalBuild() { hosthooks::setNormalBuild(hosthooks::NormalBuild::build); }
};

// A roof of three triangles around the apex 0 = (0,0,1) over 1 = (1,-1,0), 2 = (1,1,0),
// 3 = (-1,1,0), 4 = (-1,-1,0): face (0,1,2) faces (1,0,1), (0,2,3) faces (0,1,1) and (0,3,4)
// faces (-1,0,1), all of equal area. groups[i] is the smoothing group of face i.
Mesh makeRoof(const DWORD groups[3], const int order[3]) {
  const int faces[3][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
  std::vector<int> indices;
  for (int i = 0; i < 3; i++) indices.insert(indices.end(), faces[order[i]], faces[order[i]] + 3);
  Mesh mesh = makeMesh({0, 0, 1, 1, -1, 0, 1, 1, 0, -1, 1, 0, -1, -1, 0}, indices);
  for (int i = 0; i < 3; i++) mesh.faces[i].setSmGroup(groups[order[i]]);
  return mesh;
}

// A bumpy grid of cells x cells quads, two faces each, with every second row of faces repeated
// reversed (edges of three and four faces), random smoothing groups (a quarter flat, some in two
// groups) and a last vertex no face uses.
Mesh makeBumpyGrid(int cells, std::mt19937& random) {
  std::uniform_real_distribution<float> height(-0.3f, 0.3f);
  std::vector<float> points;
  for (int y = 0; y <= cells; y++)
    for (int x = 0; x <= cells; x++) points.insert(points.end(), {float(x), float(y), height(random)});
  points.insert(points.end(), {0, 0, 5});
  std::vector<int> indices;
  for (int y = 0; y < cells; y++) {
    for (int x = 0; x < cells; x++) {
      int a = y * (cells + 1) + x, b = a + 1, c = a + cells + 1, d = c + 1;
      indices.insert(indices.end(), {a, b, d, a, d, c});
      if (y % 2) indices.insert(indices.end(), {a, d, b});
    }
  }
  Mesh mesh = makeMesh(points, indices);
  const DWORD groups[] = {0, 1, 2, 4, 1 | 4, 0x80000000u, 2 | 0x80000000u, 0};
  for (int f = 0; f < mesh.numFaces; f++) mesh.faces[f].setSmGroup(groups[random() % 8]);
  return mesh;
}

template <class Array>
void expectSameBits(const Array& got, const Array& want) {
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(Vector)), 0);
}

const Vector kRoofNormals[3] = {unit(1, 0, 1), unit(0, 1, 1), unit(-1, 0, 1)};

}  // namespace

// The host's render normals and the normals computed from the faces agree wherever the host's
// groups are those of the faces.
class MeshNormalsSource : public testing::TestWithParam<hosthooks::NormalBuild> {};

INSTANTIATE_TEST_SUITE_P(HostAndComputed, MeshNormalsSource,
                         testing::Values(hosthooks::NormalBuild::build, hosthooks::NormalBuild::leaveUnbuilt));

TEST_P(MeshNormalsSource, SmoothFacesShareASlotAndEachFlatFaceHasItsOwn) {
  HostNormalBuild host(GetParam());
  // Faces 0 and 1 smooth in group 1, face 2 flat. The apex has two slots: the group's, shared by
  // faces 0 and 1, then face 2's own; so does vertex 3. Vertices 1, 2 and 4 have one each.
  const DWORD groups[3] = {1, 1, 0};
  const Vector smooth = unit(1, 1, 2);
  const int orders[][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
  for (const int* order : orders) {
    SCOPED_TRACE(testing::Message() << "faces in order " << order[0] << order[1] << order[2]);
    Mesh mesh = makeRoof(groups, order);
    StaticMeshInfo info;
    info.update(mesh);
    ASSERT_EQ(info.normals.size(), 7u);
    for (int i = 0; i < 3; i++) {
      int roofFace = order[i];
      // The apex run is slots 0 and 1; vertex 3's run slots 4 and 5.
      int apex = info.faceNormalIndex[3 * i];
      EXPECT_EQ(apex, roofFace == 2 ? 1 : 0);
      expectVector(info.getVertexNormal(i, 0), roofFace == 2 ? kRoofNormals[2] : smooth);
      for (int k = 1; k < 3; k++) {
        int vertex = info.getFaceVertIndex(i, k);
        Vector expected = roofFace == 2 ? kRoofNormals[2] : vertex == 2 ? smooth : kRoofNormals[roofFace];
        expectVector(info.getVertexNormal(i, k), expected);
        if (vertex == 3) {
          EXPECT_EQ(info.faceNormalIndex[3 * i + k], roofFace == 2 ? 5 : 4);
        }
      }
    }
  }
}

TEST(MeshNormals, AFaceInTwoGroupsTakesTheHighestGroupsSlotComputedAndTheLowestFromTheHost) {
  // At the apex face 0 is in group 1, face 1 in group 2 and face 2 in both: two slots, group 1's
  // first.
  const DWORD groups[3] = {1, 2, 3};
  const int order[3] = {0, 1, 2};
  Mesh mesh = makeRoof(groups, order);
  {
    HostNormalBuild host(hosthooks::NormalBuild::leaveUnbuilt);
    StaticMeshInfo info;
    info.update(mesh);
    EXPECT_EQ(info.faceNormalIndex[6], 1);
    expectVector(info.normals[0], KUtils::normalize(kRoofNormals[0] + kRoofNormals[2]));
    expectVector(info.normals[1], KUtils::normalize(kRoofNormals[1] + kRoofNormals[2]));
  }
  Mesh hostMesh = makeRoof(groups, order);
  StaticMeshInfo info;
  info.update(hostMesh);
  EXPECT_EQ(info.faceNormalIndex[6], 0);
}

TEST(MeshNormals, SpecifiedNormalsReplaceTheSlotsWhenBuiltAndComputed) {
  struct Case {
    DWORD flags;
    bool specified;
  };
  const Case cases[] = {
      {MESH_NORMAL_NORMALS_BUILT | MESH_NORMAL_NORMALS_COMPUTED, true},
      {MESH_NORMAL_NORMALS_BUILT, false},
      {MESH_NORMAL_NORMALS_COMPUTED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Mesh mesh = makeTriangle();
    mesh.SpecifyNormals();
    MeshNormalSpec* spec = mesh.GetSpecifiedNormals();
    spec->SetNumNormals(2);
    spec->Normal(0) = Point3(0.0f, 0.0f, 2.0f);
    spec->Normal(1) = Point3(3.0f, 0.0f, 0.0f);
    spec->SetNumFaces(1);
    spec->SetNormalIndex(0, 0, 1);
    spec->SetNormalIndex(0, 1, 0);
    spec->SetNormalIndex(0, 2, 1);
    spec->SetFlag(c.flags);
    StaticMeshInfo info;
    info.update(mesh);
    if (c.specified) {
      ASSERT_EQ(info.normals.size(), 2u);
      expectVector(info.getVertexNormal(0, 0), Vector(1, 0, 0));
      expectVector(info.getVertexNormal(0, 1), Vector(0, 0, 1));
      expectVector(info.getVertexNormal(0, 2), Vector(1, 0, 0));
    } else {
      ASSERT_EQ(info.normals.size(), 3u);
      for (int k = 0; k < 3; k++) expectVector(info.getVertexNormal(0, k), Vector(0, 0, 1));
    }
  }
}

TEST(MeshNormals, AVertexThatNoFaceUsesHasNoSlot) {
  Mesh mesh = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}, {0, 1, 2});
  StaticMeshInfo info;
  info.update(mesh);
  EXPECT_EQ(info.normals.size(), 3u);
  expectVector(info.getNormal(0, Vector(0.2f, 0.3f, 0.5f)), Vector(0, 0, 1));
}

TEST(MeshNormals, AFailingHostBuildIsReportedAndLeavesNoNormals) {
  struct Case {
    hosthooks::NormalBuild behaviour;
    const char* report;
  };
  const Case cases[] = {
      {hosthooks::NormalBuild::throwBadAlloc, "1: Memory allocation failure."},
      {hosthooks::NormalBuild::throwText, "1: Normal build failed."},
      {hosthooks::NormalBuild::throwOther, "1: Building mesh normals."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    Mesh mesh = makeTriangle();
    StaticMeshInfo info;
    info.update(mesh);
    ASSERT_EQ(info.normals.size(), 3u);
    HostNormalBuild host(c.behaviour);
    RecordingLog log;
    info.buildNormals(&log);
    EXPECT_TRUE(info.normals.empty());
    EXPECT_TRUE(info.faceNormalIndex.empty());
    EXPECT_EQ(log.exceptions, std::vector<std::string>{c.report});
    EXPECT_EQ(log.markerLine, 481);
    EXPECT_STREQ(log.markerFile, ".\\src\\staticmeshinfo");
    EXPECT_STREQ(log.markerLabel, "StaticMeshInfo::buildNormals()");
  }
}

// A mesh large enough to be shared among the workers gets the very bits it gets on one thread.
TEST_P(MeshNormalsSource, WorkerThreadsBuildTheSameNormalsAndAdjacency) {
  HostNormalBuild host(GetParam());
  std::mt19937 random(23);
  Mesh mesh = makeBumpyGrid(200, random);
  ASSERT_GT(mesh.numFaces, 1 << 16);
  KUtils::ThreadManager* threads = newThreadManager();
  StaticMeshInfo alone, shared;
  alone.update(mesh);
  alone.buildConnectivityInfo();
  shared.update(mesh);
  shared.buildNormals(nullptr, threads);
  shared.buildConnectivityInfo(threads);
  deleteThreadManager(threads);
  expectSameBits(shared.normals, alone.normals);
  EXPECT_EQ(shared.faceNormalIndex, alone.faceNormalIndex);
  expectSameBits(shared.vertexNormals, alone.vertexNormals);
  EXPECT_EQ(shared.faceNeighbour, alone.faceNeighbour);
  EXPECT_EQ(shared.faceNeighbourEdge, alone.faceNeighbourEdge);
  EXPECT_GT(std::count(alone.faceNeighbour.begin(), alone.faceNeighbour.end(), -1), 0);
}

TEST(MeshAdjacency, EveryFaceOfAClosedTetrahedronHasThreeNeighbours) {
  // Faces (0,2,1), (0,1,3), (0,3,2), (1,2,3); edge e of a face joins its corners e and e + 1.
  const int neighbour[4][3] = {{2, 3, 1}, {0, 3, 2}, {1, 3, 0}, {0, 2, 1}};
  const int neighbourEdge[4][3] = {{2, 0, 0}, {2, 2, 0}, {2, 1, 0}, {1, 1, 1}};
  Mesh mesh = makeTetrahedron();
  StaticMeshInfo info;
  info.update(mesh);
  info.buildConnectivityInfo();
  for (int f = 0; f < 4; f++) {
    for (int e = 0; e < 3; e++) {
      EXPECT_EQ(info.faceNeighbour[3 * f + e], neighbour[f][e]) << "face " << f << " edge " << e;
      EXPECT_EQ(info.faceNeighbourEdge[3 * f + e], neighbourEdge[f][e]) << "face " << f << " edge " << e;
    }
  }
}

TEST(MeshAdjacency, EdgesOfOneOrOfManyFacesPairTheHighestFirst) {
  struct Case {
    const char* name;
    std::vector<int> faces;        // every face's edge 0 runs along the vertices 0 and 1
    std::vector<int> neighbours;   // across edge 0 of each face
  };
  const Case cases[] = {
      {"single triangle", {0, 1, 2}, {-1}},
      {"three faces", {0, 1, 2, 1, 0, 3, 0, 1, 4}, {-1, 2, 1}},
      {"four faces", {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 0, 5}, {1, 0, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1}, c.faces);
    StaticMeshInfo info;
    info.update(mesh);
    info.buildConnectivityInfo();
    for (size_t f = 0; f < c.neighbours.size(); f++) {
      EXPECT_EQ(info.faceNeighbour[3 * f], c.neighbours[f]) << "face " << f;
      EXPECT_EQ(info.faceNeighbourEdge[3 * f], c.neighbours[f] < 0 ? -1 : 0) << "face " << f;
    }
    if (c.neighbours.size() == 1) {
      EXPECT_EQ(info.faceNeighbour, std::vector<int>(3, -1));
      EXPECT_EQ(info.faceNeighbourEdge, std::vector<int>(3, -1));
    }
  }
}

TEST(MeshAdjacency, VertexNormalsWeighFacesByAreaAndAreRebuiltAfterEveryUpdate) {
  // At the origin corner of the tetrahedron the three faces meet with areas in the ratio of the
  // other corners' distances.
  Mesh first = makeTetrahedron();
  Mesh second = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
  StaticMeshInfo info;
  info.update(first);
  info.buildConnectivityInfo();
  expectVector(info.vertexNormals[0], unit(-1, -1, -1));
  // At the apex (0,0,1) the faces' doubled-area normals (0,-1,0), (-1,0,0) and (1,1,1) sum to +z.
  expectVector(info.vertexNormals[3], Vector(0, 0, 1));
  info.update(second);
  EXPECT_EQ(info.connectivityBuilt.load(), 0);
  info.buildConnectivityInfo();
  expectVector(info.vertexNormals[0], unit(-2, -2, -1));
}

TEST(MeshAdjacency, SmoothDisplacementNormalsAgreeAtASharedVertexWhateverTheGroups) {
  // The roof with each face in its own group: the corner normals at the apex differ, the
  // vertex normal is one.
  const DWORD groups[3] = {1, 2, 4};
  const int order[3] = {0, 1, 2};
  Mesh mesh = makeRoof(groups, order);
  StaticMeshInfo info;
  info.update(mesh);
  const Vector apex = KUtils::normalize(kRoofNormals[0] + kRoofNormals[1] + kRoofNormals[2]);
  for (int f = 0; f < 3; f++) {
    expectVector(info.getDisplacementNormal(f, 0, 1), apex);
    expectVector(info.getDisplacementNormal(f, 0, 0), kRoofNormals[f]);
  }
  Vector bary(0.5f, 0.25f, 0.25f);
  expectVector(info.getDisplacementNormal(0, bary, 1),
               info.getDisplacementNormal(0, 0, 1) * 0.5f + info.getDisplacementNormal(0, 1, 1) * 0.25f +
                   info.getDisplacementNormal(0, 2, 1) * 0.25f);
}

TEST(MeshBumpVectors, FaceTangentsFollowTheMappingOrTheEdgesThatChangeIt) {
  struct Case {
    const char* name;
    Vector t[3];
    Vector u, v;
  };
  // Corners (0,0,0), (2,0,0), (0,4,0).
  const Case cases[] = {
      {"regular", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {2, 0, 0}, {0, 4, 0}},
      {"swapped", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 4, 0}, {2, 0, 0}},
      {"v constant", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {2, 0, 0}, {0, 0, 0}},
      {"u changes only along the second edge", {{0, 0, 0}, {0, 0, 0}, {0, 0.5f, 0}}, {0, 0, 0}, {0, 8, 0}},
      {"coincident map vertices", {{3, 3, 0}, {3, 3, 0}, {3, 3, 0}}, {0, 0, 0}, {0, 0, 0}},
  };
  const Vector p[3] = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector u, v;
    faceTangents(p, c.t, u, v);
    expectVector(u, c.u);
    expectVector(v, c.v);
  }
}

TEST(MeshBumpVectors, EachChannelHasItsOwnAndAChannelWithoutMapDataHasNone) {
  // Channel 1 grows u by 0.5 and v by 0.25 per unit of x and y: u grows along (2,0,0) and v
  // along (0,4,0).
  Mesh mesh = makeGrid(3, 0.5f, 0.25f);
  mesh.setNumMapVerts(4, mesh.numVerts);
  for (int i = 0; i < mesh.numVerts; i++) mesh.mapVerts(4)[i] = UVVert(mesh.verts[i].y, -mesh.verts[i].x, 0.0f);
  for (int f = 0; f < mesh.numFaces; f++) mesh.mapFaces(4)[f] = mesh.mapFaces(1)[f];
  StaticMeshInfo info;
  info.update(mesh);
  struct Case {
    int channel;
    int result;
    Vector u, v;
  };
  const Case cases[] = {
      {1, 1, {2, 0, 0}, {0, 4, 0}},
      {4, 1, {0, 1, 0}, {-1, 0, 0}},
      {2, 0, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    for (int call = 0; call < 2; call++) EXPECT_EQ(info.buildBumpVectors(c.channel), c.result);
    Vector bases[3];
    info.getSmoothUVWBases(c.channel, 5, Vector(0.2f, 0.3f, 0.5f), bases);
    expectVector(bases[0], c.u);
    expectVector(bases[1], c.v);
    expectVector(bases[2], Vector(0, 0, 0));
    info.getSmoothUVWBases(c.channel, 5, 2, bases);
    expectVector(bases[0], c.u);
    expectVector(bases[1], c.v);
  }
}

TEST(MeshLazyBuilds, EachIsBuiltOnceWhenSixteenThreadsAskAtOnce) {
  Mesh mesh = makeGrid(60, 0.5f, 0.25f);
  StaticMeshInfo info;
  info.update(mesh);
  constexpr int kThreads = 16;
  struct Seen {
    const int* neighbours;
    const Vector* vertexNormals;
    const Vector* uVectors;
    Vector displacement;
    Vector bases[3];
  };
  std::vector<Seen> seen(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      Seen& mine = seen[i];
      if (i % 2) {
        mine.displacement = info.getDisplacementNormal(100, 1, 1);
        info.getSmoothUVWBases(1, 100, Vector(0.2f, 0.3f, 0.5f), mine.bases);
      } else {
        info.getSmoothUVWBases(1, 100, Vector(0.2f, 0.3f, 0.5f), mine.bases);
        mine.displacement = info.getDisplacementNormal(100, 1, 1);
      }
      mine.neighbours = info.faceNeighbour.data();
      mine.vertexNormals = info.vertexNormals.data();
      mine.uVectors = info.bumpSlots[1].uVectors.data();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Seen& mine : seen) {
    EXPECT_EQ(mine.neighbours, info.faceNeighbour.data());
    EXPECT_EQ(mine.vertexNormals, info.vertexNormals.data());
    EXPECT_EQ(mine.uVectors, info.bumpSlots[1].uVectors.data());
    expectVector(mine.displacement, Vector(0, 0, 1));
    expectVector(mine.bases[0], Vector(2, 0, 0));
    expectVector(mine.bases[1], Vector(0, 4, 0));
  }
}
