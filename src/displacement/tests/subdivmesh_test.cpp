// The control net: edge records, normals, memory figure, the pairing of faces into quads and the
// corner rings that patches start from.
#include "displacement/subdivmesh.h"

#include <gtest/gtest.h>

#include "host/mesh.h"
#include "sobrane/testing/expectnear.h"
#include "sobrane/transform.h"
#include "subdivtestnets.h"

#include <algorithm>

using KUtils::Vector;
using namespace subdivtest;

namespace {

// Two triangles (0, 1, 2) and (2, 1, 3) on the unit square sharing edge 1-2, which both hide.
NetSpec hiddenPair() {
  NetSpec spec;
  spec.positions = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)};
  // Bit k of the mask shows edge k, which runs from corner k to corner k + 1. 0b101 hides edge 1
  // (1-2) of the first face, and 0b110 hides edge 0 (2-1) of the second.
  spec.addFace(0, 1, 2, 0b101);
  spec.addFace(2, 1, 3, 0b110);
  return spec;
}

}  // namespace

TEST(SubdivMesh, BuildEdgesFillsRecordsFromBothFaces) {
  SubdivMesh mesh;
  NetSpec spec = hiddenPair();
  buildNet(spec, mesh);
  // Two faces have six edge slots, and the shared edge fills two of them, which leaves five
  // records.
  ASSERT_EQ(mesh.edgeCount(), 5);
  int shared = mesh.faces[0].edges[1];
  EXPECT_EQ(mesh.faces[1].edges[0], shared);
  const SubdivEdge& e = mesh.edges[static_cast<size_t>(shared)];
  EXPECT_EQ(e.a, 1);
  EXPECT_EQ(e.b, 2);
  EXPECT_EQ(e.faceCount, 2);
  EXPECT_EQ(e.firstFace, 0);
  EXPECT_EQ(e.firstSlot, 1);
  EXPECT_EQ(e.firstOpposite, 0);
  EXPECT_EQ(e.secondFace, 1);
  EXPECT_EQ(e.secondSlot, 0);
  EXPECT_EQ(e.secondOpposite, 3);
  EXPECT_EQ(e.flag, 0);
  // The faces' visibility triples (1, -1, 1) and (-1, 1, 1) averaged.
  EXPECT_FLOAT_EQ(e.visMean[0], 0.0f);
  EXPECT_FLOAT_EQ(e.visMean[1], 0.0f);
  EXPECT_FLOAT_EQ(e.visMean[2], 1.0f);

  // Edge 2 of face (2, 1, 3) runs from 3 to 2. The record keeps that direction instead of sorting
  // the ends, and -1 stands for the absent second face.
  const SubdivEdge& border = mesh.edges[static_cast<size_t>(mesh.faces[1].edges[2])];
  EXPECT_EQ(border.a, 3);
  EXPECT_EQ(border.b, 2);
  EXPECT_EQ(border.faceCount, 1);
  EXPECT_EQ(border.secondFace, -1);
  EXPECT_EQ(border.firstOpposite, 1);
  EXPECT_EQ(border.flag, 1);
}

TEST(SubdivMesh, InitCarriesVerticesIntoWorldSpace) {
  Mesh host;
  host.setNumVerts(3);
  host.setVert(0, Point3(0.0f, 0.0f, 0.0f));
  host.setVert(1, Point3(1.0f, 0.0f, 0.0f));
  host.setVert(2, Point3(0.0f, 1.0f, 0.0f));
  host.setNumFaces(1);
  host.faces[0].setVerts(0, 1, 2);
  host.faces[0].setEdgeVisFlags(1, 0, 1);
  // A quarter turn about z, doubled, then moved by (5, 0, 1).
  KUtils::Matrix turn(0);
  // Row i is the image of axis i: vertex 1 at (1, 0, 0) goes to (0, 2, 0) + (5, 0, 1) = (5, 2, 1),
  // and vertex 2 to (-2, 0, 0) + (5, 0, 1) = (3, 0, 1).
  turn[0] = Vector(0, 2, 0);
  turn[1] = Vector(-2, 0, 0);
  turn[2] = Vector(0, 0, 2);
  SubdivMesh mesh;
  mesh.init(host, KUtils::Transform(turn, Vector(5, 0, 1)));
  ASSERT_EQ(mesh.vertexCount(), 3);
  expectNearVector(mesh.positions[0][1], Vector(5, 2, 1), 0.0f);
  expectNearVector(mesh.positions[0][2], Vector(3, 0, 1), 0.0f);
  // Host flags 1 and 0 become 1 and -1, so that a mean over faces can cancel out.
  EXPECT_EQ(mesh.faces[0].visibility[0], 1.0f);
  EXPECT_EQ(mesh.faces[0].visibility[1], -1.0f);
  EXPECT_EQ(mesh.edgeCount(), 3);
  expectNearVector(mesh.faceNormals[0][0], Vector(0, 0, 1));
}

TEST(SubdivMesh, ThirdFaceOnAnEdgeChangesOnlyCountFlagAndMean) {
  NetSpec spec = hiddenPair();
  spec.positions.emplace_back(0.5f, 0.5f, 1.0f);
  // Shows only its edge 0, the shared one, so its triple is (1, -1, -1). Added to the other two it
  // gives (1, -1, 1), divided by 3 faces.
  spec.addFace(1, 2, 4, 0b001);
  SubdivMesh mesh;
  buildNet(spec, mesh);
  const SubdivEdge& e = mesh.edges[static_cast<size_t>(mesh.faces[0].edges[1])];
  EXPECT_EQ(mesh.faces[2].edges[0], mesh.faces[0].edges[1]);
  EXPECT_EQ(e.faceCount, 3);
  EXPECT_EQ(e.secondFace, 1);
  EXPECT_EQ(e.secondSlot, 0);
  EXPECT_EQ(e.secondOpposite, 3);
  EXPECT_EQ(e.flag, 1);
  EXPECT_FLOAT_EQ(e.visMean[0], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(e.visMean[1], -1.0f / 3.0f);
  EXPECT_FLOAT_EQ(e.visMean[2], 1.0f / 3.0f);
}

TEST(SubdivMesh, NormalsWeighFacesByAreaAndSkipDegenerateFaces) {
  NetSpec spec;
  spec.positions = {Vector(0, 0, 0), Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 1), Vector(1, 0, 0)};
  spec.addFace(0, 1, 2);  // normal +z, twice its area 4
  spec.addFace(0, 3, 1);  // normal +y, twice its area 2
  spec.addFace(0, 1, 4);  // collinear
  SubdivMesh mesh;
  buildNet(spec, mesh);
  expectNearVector(mesh.faceNormals[0][0], Vector(0, 0, 1));
  // faceAreas holds twice the area, the length of the cross product of two edges.
  EXPECT_FLOAT_EQ(mesh.faceAreas[0][0], 4.0f);
  EXPECT_FLOAT_EQ(mesh.faceAreas[0][1], 2.0f);
  expectNearVector(mesh.faceNormals[0][2], Vector(0, 0, 0), 0.0f);
  EXPECT_EQ(mesh.faceAreas[0][2], 0.0f);
  // Vertex 0 sums 4 * (0, 0, 1) and 2 * (0, 1, 0) to (0, 2, 4), whose length is sqrt(20). The
  // collinear face adds nothing.
  expectNearVector(mesh.vertexNormals[0][0], Vector(0, 2, 4) / std::sqrt(20.0f));
  expectNearVector(mesh.vertexNormals[0][2], Vector(0, 0, 1));
  // Vertex 4 belongs only to the collinear face. Its sum is zero and must stay zero, since
  // normalizing it would divide by zero.
  expectNearVector(mesh.vertexNormals[0][4], Vector(0, 0, 0), 0.0f);

  // Index 1 is a second set of positions, and computeNormals(true) fills the matching normals and
  // areas. Doubling the coordinates multiplies areas by four, 4 to 16, but leaves the unit vertex
  // normals alone because all the weights grow alike.
  mesh.positions[1] = mesh.positions[0];
  for (Vector& p : mesh.positions[1]) p = p * 2.0f;
  mesh.computeNormals(true);
  EXPECT_FLOAT_EQ(mesh.faceAreas[1][0], 16.0f);
  expectNearVector(mesh.vertexNormals[1][0], mesh.vertexNormals[0][0]);
}

TEST(SubdivMesh, MemUsageCountsArraysAndUsedEdgesButNotFaces) {
  SubdivMesh mesh;
  buildNet(octahedron(), mesh);
  const int64_t v = 6, f = 8, e = 12;
  ASSERT_EQ(mesh.edgeCount(), e);
  // Positions and vertex normals take 12 bytes per vertex each, face normals 12 and areas 4 per
  // face: 144 + 96 + 32 = 272 bytes before the edge records.
  int64_t expected = v * 12 * 2 + f * 12 + f * 4 + e * static_cast<int64_t>(sizeof(SubdivEdge));
  EXPECT_EQ(mesh.getMemUsage(), expected);

  mesh.positions[1] = mesh.positions[0];
  mesh.computeNormals(true);
  // The second set adds its own 272 bytes, while the edge records are shared and counted once.
  EXPECT_EQ(mesh.getMemUsage(), expected + v * 12 * 2 + f * 12 + f * 4);
}

TEST(SubdivMesh, HiddenSharedEdgeMakesOneQuad) {
  SubdivMesh mesh;
  buildNet(hiddenPair(), mesh);
  std::vector<SubdivPatchRef> patches = mesh.listPatches();
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_TRUE(patches[0].isQuad);
  // For a quad the index names its diagonal edge, for a triangle it names the face. Flag 0 marks
  // an edge inside a quad.
  EXPECT_EQ(patches[0].index, findEdge(mesh, 1, 2));
  for (int e = 0; e < mesh.edgeCount(); e++)
    EXPECT_EQ(mesh.edges[static_cast<size_t>(e)].flag, e == patches[0].index ? 0 : 1) << "edge " << e;
}

TEST(SubdivMesh, FaceWithTwoHiddenEdgesTurnsAllThreeIntoBorders) {
  // Face 0 hides its edges towards faces 1 and 2, which hide them too.
  NetSpec spec;
  spec.positions = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0), Vector(-1, 1, 0)};
  spec.addFace(0, 1, 2, 0b001);
  spec.addFace(2, 1, 3, 0b110);
  spec.addFace(0, 2, 4, 0b110);
  SubdivMesh mesh;
  buildNet(spec, mesh);
  // A face can join only one quad, so with two candidates it joins neither. The flags are read
  // before listPatches is called: they are already settled once the net is built.
  for (int k = 0; k < 3; k++) EXPECT_EQ(mesh.edges[static_cast<size_t>(mesh.faces[0].edges[k])].flag, 1);
  std::vector<SubdivPatchRef> patches = mesh.listPatches();
  ASSERT_EQ(patches.size(), 3u);
  for (int j = 0; j < 3; j++) {
    EXPECT_FALSE(patches[static_cast<size_t>(j)].isQuad);
    EXPECT_EQ(patches[static_cast<size_t>(j)].index, j);
  }
}

TEST(SubdivMesh, EveryFaceBelongsToExactlyOnePatch) {
  // Three faces hide one shared edge, and two faces wound alike hide the edge between them.
  NetSpec spec;
  spec.positions = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0),
                    Vector(0.5f, 0.5f, 1), Vector(2, 0, 0), Vector(2, 1, 0), Vector(3, 0, 0)};
  spec.addFace(0, 1, 2, 0b101);
  spec.addFace(2, 1, 3, 0b110);
  // All three faces hide edge 1-2, so it is the third face alone that rules out a quad here.
  spec.addFace(1, 2, 4, 0b110);
  spec.addFace(5, 7, 6, 0b011);
  // Its edge 0 runs from 6 to 5, the same way as edge 2 of the face before. A consistently wound
  // pair would run along it in opposite directions.
  spec.addFace(6, 5, 1, 0b110);
  SubdivMesh mesh;
  buildNet(spec, mesh);
  std::vector<int> uses(static_cast<size_t>(mesh.faceCount()), 0);
  for (const SubdivPatchRef& p : mesh.listPatches()) {
    if (!p.isQuad) {
      uses[static_cast<size_t>(p.index)]++;
      continue;
    }
    const SubdivEdge& d = mesh.edges[static_cast<size_t>(p.index)];
    uses[static_cast<size_t>(d.firstFace)]++;
    uses[static_cast<size_t>(d.secondFace)]++;
  }
  for (int j = 0; j < mesh.faceCount(); j++) EXPECT_EQ(uses[static_cast<size_t>(j)], 1) << "face " << j;
  EXPECT_EQ(mesh.edges[static_cast<size_t>(findEdge(mesh, 1, 2))].flag, 1);
  EXPECT_EQ(mesh.edges[static_cast<size_t>(findEdge(mesh, 5, 6))].flag, 1);
}

TEST(SubdivMesh, ClosedMeshGivesOneTrianglePerFaceAndClosedRings) {
  SubdivMesh mesh;
  buildNet(octahedron(), mesh);
  std::vector<SubdivPatchRef> patches = mesh.listPatches();
  ASSERT_EQ(patches.size(), 8u);
  for (const SubdivPatchRef& p : patches) {
    EXPECT_FALSE(p.isQuad);
    std::vector<RingEntry> rings[3];
    int gap[3];
    mesh.buildCornerRings(p.index, rings, gap);
    const int* v = mesh.faces[static_cast<size_t>(p.index)].vertices;
    // Ring k goes around corner k + 1 of the face, not corner k. It starts at corner k, ends its
    // neighbours with corner k + 2 and puts the centre last: four neighbours and the centre make 5
    // entries. A gap of -1 means that the ring is closed.
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(gap[k], -1);
      ASSERT_EQ(rings[k].size(), 5u);
      EXPECT_EQ(rings[k].front().vertex, v[k]);
      EXPECT_EQ(rings[k][3].vertex, v[(k + 2) % 3]);
      EXPECT_EQ(rings[k].back().vertex, v[(k + 1) % 3]);
    }
  }
}

TEST(SubdivMesh, OpenStripRingsOpenAtTheBoundary) {
  // Bottom row 0-3 at y = 0, top row 4-7 at y = 1, six triangles between them.
  NetSpec spec;
  for (int i = 0; i < 4; i++) spec.positions.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
  for (int i = 0; i < 4; i++) spec.positions.emplace_back(static_cast<float>(i) + 0.5f, 1.0f, 0.0f);
  for (int i = 0; i < 3; i++) {
    spec.addFace(i, i + 1, i + 4);
    spec.addFace(i + 1, i + 5, i + 4);
  }
  SubdivMesh mesh;
  buildNet(spec, mesh);
  std::vector<RingEntry> rings[3];
  int gap[3];
  mesh.buildCornerRings(2, rings, gap);  // face (1, 2, 5)
  // Around vertex 2 the boundary lies between its neighbours 1 and 3. The gap is the index of the
  // first entry beyond the opening, here 1 for vertex 3; in the next ring it is 2, between 6 and
  // 4.
  EXPECT_EQ(ringVertices(rings[0]), (std::vector<int>{1, 3, 6, 5, 2}));
  EXPECT_EQ(gap[0], 1);
  EXPECT_EQ(ringVertices(rings[1]), (std::vector<int>{2, 6, 4, 1, 5}));
  EXPECT_EQ(gap[1], 2);
  EXPECT_EQ(ringVertices(rings[2]), (std::vector<int>{5, 4, 0, 2, 1}));
  EXPECT_EQ(gap[2], 3);
}

TEST(SubdivMesh, RingsListQuadOppositeCornersAsHalfNeighbours) {
  // The centre 4 of a 3 x 3 quad grid: four quads around it, two of whose diagonals meet it.
  // Face 3 is (1, 5, 4), half of the quad (1, 2, 5, 4); the ring of its corner 4 runs from 5
  // around to 1, each other quad adding its corner opposite 4 with flag 0.
  SubdivMesh mesh;
  buildNet(quadGrid(3, 3), mesh);
  std::vector<RingEntry> rings[3];
  int gap[3];
  mesh.buildCornerRings(3, rings, gap);
  // Vertex 2 is left out because it lies in the face's own quad, opposite 4. Vertices 8, 6 and 0
  // get flag 0 whether or not a diagonal joins them to 4. The centre closes the list, and its flag
  // is not checked.
  EXPECT_EQ(ringVertices(rings[1]), (std::vector<int>{5, 8, 7, 6, 3, 0, 1, 4}));
  const uint8_t flags[] = {1, 0, 1, 0, 1, 0, 1};
  for (size_t i = 0; i < 7; i++) EXPECT_EQ(rings[1][i].flag, flags[i]) << "entry " << i;
  EXPECT_EQ(gap[1], -1);
}

TEST(SubdivMesh, InconsistentWindingEndsTheWalk) {
  // The octahedron with one face turned over: every walk still ends, and rings stay well formed.
  NetSpec spec = octahedron();
  // The spec keeps vertex indices in one flat list, so this swaps two corners of face 0, not two
  // faces.
  std::swap(spec.faces[0], spec.faces[1]);
  SubdivMesh mesh;
  buildNet(spec, mesh);
  for (int j = 0; j < mesh.faceCount(); j++) {
    std::vector<RingEntry> rings[3];
    int gap[3];
    mesh.buildCornerRings(j, rings, gap);
    for (int k = 0; k < 3; k++) {
      // The smallest ring holds the face's two other corners and the centre. The upper bound, 6 +
      // 1 = 7 here, catches a walk that keeps circling.
      EXPECT_GE(rings[k].size(), 3u);
      EXPECT_LE(rings[k].size(), static_cast<size_t>(mesh.vertexCount()) + 1);
    }
  }
}
