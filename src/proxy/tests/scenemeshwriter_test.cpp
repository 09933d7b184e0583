// The mesh blocks of text scene files, byte for byte, and the scene queries of export scripts.
#include "proxy/scenemeshwriter.h"

#include "host/coreinterface.h"
#include "host/inode.h"
#include "host/mesh.h"
#include "host/scene.h"
#include "host/triobject.h"
#include "proxy/sceneexportqueries.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Vertices in order, then faces with their smoothing groups.
struct Face3 {
  // Vertex indices; their order gives the side the face looks to.
  int a, b, c;
  // A mask with a bit per smoothing group, so 1 and 2 are separate groups and 0 is none. In the
  // lists below it is the fourth number of a face.
  DWORD group = 0;
  MtlID material = 0;
};
// The counts are set first, because setVert and the faces array need their room to exist.
void fill(Mesh& mesh, const std::vector<Point3>& vertices, const std::vector<Face3>& faces) {
  mesh.setNumVerts(int(vertices.size()));
  mesh.setNumFaces(int(faces.size()));
  for (size_t v = 0; v < vertices.size(); v++) mesh.setVert(int(v), vertices[v]);
  for (size_t f = 0; f < faces.size(); f++) {
    mesh.faces[f].setVerts(faces[f].a, faces[f].b, faces[f].c);
    mesh.faces[f].setSmGroup(faces[f].group);
    mesh.faces[f].setMatID(faces[f].material);
  }
}

std::string written(Mesh& mesh, bool full) {
  std::ostringstream out;
  writeSceneMesh(out, mesh, full);
  return out.str();
}

// The digits of a block, between its two double quotes.
std::string digits(const std::string& text, const std::string& block) {
  // The leading spaces and the equals sign tie the search to a whole block name. A missing block
  // gives "absent", which differs from the empty string of a block without digits.
  const size_t at = text.find("  " + block + "=");
  if (at == std::string::npos) return "absent";
  const size_t open = text.find('"', at);
  return text.substr(open + 1, text.find('"', open + 1) - open - 1);
}

// Uses the writer's own writeHexValue, so these expectations rest on
// HexValuesAreTheirBytesInMemoryOrder, which checks it against literal text.
std::string hex(std::initializer_list<float> values) {
  std::ostringstream out;
  for (float v : values) writeHexValue(out, v);
  return out.str();
}

// Counterclockwise seen from +z, so its face normal is (0, 0, 1).
const std::vector<Point3> triangle = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};

TEST(SceneMeshWriter, HexValuesAreTheirBytesInMemoryOrder) {
  std::ostringstream out;
  writeHexValue(out, uint32_t(1));
  writeHexValue(out, uint32_t(256));
  writeHexValue(out, 1.0f);
  // The low byte comes first: 256 is 0x00000100 and gives 00010000, and 1.0f is 0x3F800000 and
  // gives 0000803F. Each value takes eight digits, zeros included.
  EXPECT_EQ(out.str(), "01000000000100000000803F");
}

TEST(SceneMeshWriter, EmptyMeshWritesEmptyBlocks) {
  Mesh mesh;
  // Vertices, faces and map channels are written even when empty, while the normal and material
  // blocks are left out.
  EXPECT_EQ(written(mesh, true),
            "  vertices=ListVectorHex(\n    \"\"\n  );\n"
            "  faces=ListIntHex(\n    \"\"\n  );\n"
            "  map_channels=List(\n    );\n");
}

TEST(SceneMeshWriter, TriangleBlocksInFullAndShort) {
  Mesh mesh;
  fill(mesh, triangle, {{0, 1, 2, 1}});
  const std::string full = written(mesh, true);
  // Each vertex takes 24 digits, three floats of eight.
  EXPECT_EQ(digits(full, "vertices"),
            "000000000000000000000000" "0000803F0000000000000000" "000000000000803F00000000");
  EXPECT_EQ(digits(full, "faces"), "000000000100000002000000");
  EXPECT_EQ(digits(full, "faceNormals"), "000000000100000002000000");
  EXPECT_EQ(digits(full, "normals"), hex({0, 0, 1, 0, 0, 1, 0, 0, 1}));
  // The faces all have material 0, so the block is left out.
  EXPECT_EQ(digits(full, "face_mtlIDs"), "absent");
  const size_t order[] = {full.find("vertices="), full.find("faces="), full.find("faceNormals="),
                          full.find("normals=ListVector"), full.find("map_channels=")};
  for (size_t i = 1; i < std::size(order); i++) EXPECT_LT(order[i - 1], order[i]) << i;

  // The short form keeps vertices and normals and drops the rest.
  const std::string brief = written(mesh, false);
  for (const char* absent : {"faces", "faceNormals", "map_channels", "face_mtlIDs"})
    EXPECT_EQ(brief.find(std::string("  ") + absent + "="), std::string::npos) << absent;
  EXPECT_EQ(digits(brief, "normals"), digits(full, "normals"));
}

TEST(SceneMeshWriter, NormalSlotsFollowSmoothingGroupsThenUngroupedFaces) {
  // Vertex 0 is shared by a face in group 1, one in group 2 and one without a group.
  Mesh mesh;
  // The faces all start at vertex 0, which therefore needs three normals. The last vertex is off
  // the plane, so the ungrouped face's normal differs from the other two.
  fill(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 1}},
       {{0, 1, 2, 1}, {0, 2, 3, 2}, {0, 3, 4, 0}});
  const std::string text = written(mesh, true);
  const std::string corners = digits(text, "faceNormals");
  ASSERT_EQ(corners.size(), 9u * 8u);
  // Cuts out the slot index of corner k of face f: eight digits per corner, three corners per
  // face, so face 2 starts at digit 48.
  auto corner = [&](int f, int k) { return corners.substr(size_t(8 * (3 * f + k)), 8); };
  EXPECT_EQ(corner(0, 0), "00000000") << "group 1: the vertex's first slot";
  EXPECT_EQ(corner(1, 0), "01000000") << "group 2: its second";
  EXPECT_EQ(corner(2, 0), "02000000") << "no group: after the groups";
  // The ungrouped slot holds its face's normal.
  mesh.checkNormals(TRUE);
  const Point3 n = mesh.getFaceNormal(2);
  // A normal takes 24 digits, so slot 2 starts at digit 48.
  EXPECT_EQ(digits(text, "normals").substr(2 * 24, 24), hex({n.x, n.y, n.z}));

  // A triangle without a group: one slot per corner, each its face's normal.
  Mesh flat;
  fill(flat, triangle, {{0, 1, 2, 0}});
  const std::string flatText = written(flat, true);
  EXPECT_EQ(digits(flatText, "faceNormals"), "000000000100000002000000");
  EXPECT_EQ(digits(flatText, "normals"), hex({0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

TEST(SceneMeshWriter, MapChannelsAndMaterialIds) {
  Mesh mesh;
  fill(mesh, triangle, {{0, 1, 2, 1, 0}, {0, 2, 1, 1, 1}});
  mesh.setMapSupport(1);
  // One map vertex serves both faces, so all six map corners are index 0: 6 * 8 = 48 zeros in the
  // expected text.
  mesh.setNumMapVerts(1, 1);
  mesh.mapVerts(1)[0] = UVVert(0.5f, 1.0f, 0.0f);
  mesh.mapFaces(1)[1].setTVerts(0, 0, 0);
  const std::string text = written(mesh, true);
  const std::string channel = "  map_channels=List(\n      List(1,\n      ListVectorHex(\"" + hex({0.5f, 1.0f, 0.0f}) +
                              "\"),\n      ListIntHex(\"" + std::string(48, '0') + "\")\n    )\n  );\n";
  EXPECT_NE(text.find(channel), std::string::npos) << text;
  // One face with material 1 is enough to bring the block in, and face 0 is then listed with its 0
  // too.
  EXPECT_EQ(digits(text, "face_mtlIDs"), "0000000001000000") << "every face once one is not 0";
}

TEST(SceneExportQueries, ValidityInstancesAndUnits) {
  HostScene scene;
  TriObject* shared = CreateNewTriObject();
  shared->SetValidity(Interval(0, 160));
  // Nodes a and b share one object, which is what makes them instances; c has an object of its
  // own.
  INode* a = scene.CreateObjectNode(shared, "a");
  INode* b = scene.CreateObjectNode(shared, "b");
  INode* c = scene.CreateObjectNode(CreateNewTriObject(), "c");
  EXPECT_EQ(nodeMeshValidity(a, 80), Interval(0, 160));
  EXPECT_TRUE(nodeIsInstanceOf(a, b, 0));
  EXPECT_FALSE(nodeIsInstanceOf(a, c, 0));
  EXPECT_EQ(nodeTMValidity(c, 0), FOREVER) << "a transform without keys";
  c->SetNodeTM(0, Matrix3(TRUE));
  // With different keys at 0 and 160 the transform changes at time 80, so it can't be valid
  // forever there.
  c->SetNodeTM(160, TransMatrix(Point3(1.0f, 0.0f, 0.0f)));
  EXPECT_NE(nodeTMValidity(c, 80), FOREVER) << "between keys";

  Interface* ip = GetCOREInterface();
  // The unit scale belongs to the one global interface, so it is saved here and put back at the
  // end for later tests.
  const double scale = ip->metersPerUnit();
  ip->setMetersPerUnit(0.01);
  // With a unit of one centimetre, 1000 mm are 100 units. The light scale goes with area: 100
  // units per metre, squared, is 10000.
  EXPECT_FLOAT_EQ(convertFromMillimetres(1000.0f), 100.0f);
  EXPECT_FLOAT_EQ(photoLightScale(), 10000.0f);
  ip->setMetersPerUnit(scale);
}

}  // namespace
