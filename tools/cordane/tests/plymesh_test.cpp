// The PLY reader as a voxel source: the three formats, the header's forms, the property types it
// takes, the preview sampling, and malformed files.
#include "cordane/plymesh.h"

#include "plyfixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A quad, a triangle and a degenerate polygon of two corners, with colours.
PlyFixture smallMesh() {
  PlyFixture mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, -3}, {0.5f, 0.25f, 4}};
  mesh.colors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {51, 102, 153}, {0, 0, 0}};
  mesh.faces = {{0, 1, 2, 3}, {4, 3, 2}, {1, 4}};
  return mesh;
}

std::vector<int32_t> faceIndices(const MeshVoxel& voxel) {
  return std::vector<int32_t>(voxel.getFaces(), voxel.getFaces() + 3 * voxel.getNumFaces());
}

// The faces of mesh voxel 0, taken and given back.
std::vector<int32_t> firstVoxelFaces(PlyMesh& mesh) {
  MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
  // Copied before the release, so the result does not depend on the voxel's arrays afterwards.
  std::vector<int32_t> faces = faceIndices(*voxel);
  mesh.releaseVoxel(voxel, nullptr);
  return faces;
}

int readBytes(PlyMesh& mesh, const std::string& name, const std::string& bytes) {
  return mesh.readPlyFile(writePlyFile(name, bytes).c_str(), 1.0f);
}

}  // namespace

// Checks each format against the same literals, so a slip in byte order or text parsing shows up.
// The scale of 2 doubles the positions: z of -3 and 4 become -6 and 8.
TEST(PlyMesh, ThreeFormatsReadAlike) {
  for (PlyFormat format : {plyAscii, plyBinaryBigEndian, plyBinaryLittleEndian}) {
    SCOPED_TRACE(format);
    PlyMesh mesh(nullptr);
    const std::string path = writePlyFile("formats" + std::to_string(format) + ".ply", plyFile(smallMesh(), format));
    ASSERT_EQ(0, mesh.readPlyFile(path.c_str(), 2.0f));
    EXPECT_EQ(format, mesh.getFormat());
    EXPECT_EQ(5, mesh.getVertexCount());
    EXPECT_EQ(3, mesh.getFaceCount());
    EXPECT_EQ((std::vector<float>{0, 0, 0, 2, 0, 0, 2, 4, 0, 0, 4, -6, 1, 0.5f, 8}), mesh.getPositions());
    ASSERT_EQ(15u, mesh.getColors().size());
    // Entry 9 is the red of vertex 3, 51 / 255 = 0.2, and entry 11 its blue, 153 / 255 = 0.6.
    EXPECT_FLOAT_EQ(0.2f, mesh.getColors()[9]);
    EXPECT_FLOAT_EQ(0.6f, mesh.getColors()[11]);
    KUtils::Box box;
    mesh.getVoxelBBox(box, 1);
    EXPECT_EQ(-6.0f, box.pmin.z);
    EXPECT_EQ(8.0f, box.pmax.z);

    ASSERT_EQ(2, mesh.getNumVoxels());
    EXPECT_EQ(meshVoxelGeometry, mesh.getVoxelFlags(0));
    EXPECT_EQ(meshVoxelPreview, mesh.getVoxelFlags(1));
    MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
    ASSERT_EQ(3, voxel->getNumChannels());
    // The voxel points at the mesh's own position array rather than a copy, so the mesh has to
    // outlive it.
    EXPECT_EQ(mesh.getPositions().data(), voxel->getVertices());
    EXPECT_EQ(5, voxel->getNumVertices());
    // The quad keeps its first three corners; the two-corner polygon has no face.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 4, 3, 2}), faceIndices(*voxel));
    const VoxelChannel* colors = voxel->findChannel(voxelChannelMapVertices);
    ASSERT_NE(nullptr, colors);
    EXPECT_EQ(voxelChannelFaceIndices, colors->linkedId);
    EXPECT_EQ(voxelChannelPerVertex, colors->flags);
    EXPECT_EQ(5u, colors->elementCount);
    mesh.releaseVoxel(voxel, nullptr);

    MeshVoxel* preview = mesh.getVoxel(1, nullptr);
    // The preview has three vertices of its own per face, hence the indices 0 to 5. Entry 11 of
    // its positions is the z of its fourth vertex, which is mesh vertex 4 scaled from 4 to 8.
    ASSERT_EQ(2, preview->getNumFaces());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5}), faceIndices(*preview));
    EXPECT_EQ(8.0f, preview->getVertices()[11]);
    mesh.releaseVoxel(preview, nullptr);
  }
}

// Each text is read into a new mesh: an accepted header must yield the one face 0 1 2, while a
// rejected one returns 2 and leaves no voxels.
TEST(PlyMesh, HeaderForms) {
  const std::string body = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  const std::string elements =
      "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 1\nproperty list uchar int vertex_indices\n";
  struct Case {
    const char* name;
    std::string text;
    int result;
  };
  // Accepted forms cover keywords in upper case, comment lines containing numbers and a block
  // comment ahead of the body. Rejected ones include counts the file cannot hold, such as 100
  // vertices over 6 bytes, and a header that ends inside a property, where parsing has to stop
  // with the text.
  const std::vector<Case> cases = {
      {"plain", "ply\nformat ascii 1.0\n" + elements + "end_header\n" + body, 0},
      {"upper case", "PLY\nFORMAT ASCII 1.0\nELEMENT VERTEX 3\nPROPERTY FLOAT x\nPROPERTY FLOAT y\nPROPERTY FLOAT z\n"
                     "ELEMENT FACE 1\nPROPERTY LIST UCHAR INT vertex_indices\nEND_HEADER\n" + body, 0},
      {"comments", "ply\nformat ascii 1.0\ncomment made by 3 hands\nobj_info 12 x\n" + elements +
                       "comment last\nend_header\n/* body */ " + body, 0},
      {"version 2", "ply\nformat ascii 2.0\n" + elements + "end_header\n" + body, 2},
      {"no ply", "solid cube\nfacet normal 0 0 1\n", 2},
      {"empty", "", 2},
      {"unknown format", "ply\nformat utf8 1.0\n" + elements + "end_header\n" + body, 2},
      {"no faces", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nend_header\n0\n1\n2\n", 2},
      {"no end", "ply\nformat ascii 1.0\n" + elements, 2},
      {"stuck in a property", "ply\nformat ascii 1.0\nelement vertex 1\nproperty 1 2 3", 2},
      {"more vertices than bytes", "ply\nformat ascii 1.0\nelement vertex 100\nproperty float x\nelement face 0\n"
                                   "property list uchar int vertex_indices\nend_header\n1 2 3\n", 2},
      {"negative faces", "ply\nformat ascii 1.0\nelement vertex 0\nelement face -4\nend_header\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlyMesh mesh(nullptr);
    ASSERT_EQ(c.result, readBytes(mesh, std::string("header_") + c.name + ".ply", c.text));
    if (c.result == 0) {
      EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), firstVoxelFaces(mesh));
    } else {
      EXPECT_EQ(0, mesh.getNumVoxels());
    }
  }
  PlyMesh mesh(nullptr);
  // A path that cannot be opened returns 1, distinct from the 2 of a bad header.
  EXPECT_EQ(1, mesh.readPlyFile(plyTempPath("absent.ply").c_str(), 1.0f));
}

// Values of a type the reader does not take still have to be stepped over at their proper width,
// or those after them would be misread. One mesh object is read three times per format, so each
// read has to replace what the last one left.
TEST(PlyMesh, TakesOnlyFloatCoordinatesAndIntIndices) {
  PlyFixture tri;
  tri.vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  tri.faces = {{0, 1, 2}};
  for (PlyFormat format : {plyAscii, plyBinaryLittleEndian}) {
    SCOPED_TRACE(format);
    PlyLayout doubles;
    doubles.coordinateType = "float64";
    PlyMesh mesh(nullptr);
    ASSERT_EQ(0, readBytes(mesh, "doubles.ply", plyFile(tri, format, doubles)));
    // Nine zeros: the float64 coordinates are not converted, yet the face behind them reads
    // correctly.
    EXPECT_EQ(std::vector<float>(9, 0.0f), mesh.getPositions());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), firstVoxelFaces(mesh));

    PlyLayout unsignedIndices;
    unsignedIndices.indexType = "uint";
    ASSERT_EQ(0, readBytes(mesh, "uint.ply", plyFile(tri, format, unsignedIndices)));
    // The face counts in the total although its uint indices are not taken and the voxel has no
    // faces.
    EXPECT_EQ(1, mesh.getFaceCount());
    EXPECT_TRUE(firstVoxelFaces(mesh).empty());

    PlyLayout shortCounts;
    shortCounts.countType = "int16";
    shortCounts.indexType = "int32";
    ASSERT_EQ(0, readBytes(mesh, "int32.ply", plyFile(tri, format, shortCounts)));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), firstVoxelFaces(mesh));
  }
}

// Entry 1 is the first vertex's green: 51 / 255 = 0.2 from either set alone. With both present the
// fixture's diffuse value is 52, so 52 / 255 shows that the diffuse set was used.
TEST(PlyMesh, DiffuseColoursWin) {
  PlyFixture mesh = stripMesh(1);
  mesh.colors = {{0, 51, 255}, {0, 0, 0}, {255, 255, 255}};
  struct Case {
    const char* names;
    float green;
  };
  for (const Case& c : {Case{"red", 0.2f}, Case{"diffuse_red", 0.2f}, Case{"both", 52.0f / 255.0f}}) {
    SCOPED_TRACE(c.names);
    PlyLayout layout;
    layout.colorNames = c.names;
    PlyMesh ply(nullptr);
    ASSERT_EQ(0, readBytes(ply, "colours.ply", plyFile(mesh, plyBinaryBigEndian, layout)));
    ASSERT_EQ(9u, ply.getColors().size());
    EXPECT_FLOAT_EQ(c.green, ply.getColors()[1]);
  }
  PlyMesh plain(nullptr);
  ASSERT_EQ(0, readBytes(plain, "nocolours.ply", plyFile(stripMesh(1), plyAscii)));
  EXPECT_TRUE(plain.getColors().empty());
  MeshVoxel* voxel = plain.getVoxel(0, nullptr);
  EXPECT_EQ(2, voxel->getNumChannels());
  plain.releaseVoxel(voxel, nullptr);
}

TEST(PlyMesh, PreviewSamplesFacesEvenly) {
  struct Case {
    int faces;
    int every;
  };
  // All 5000 faces fit in the preview; 30000 are thinned to 10000, one in three.
  for (const Case& c : {Case{5000, 1}, Case{30000, 3}}) {
    SCOPED_TRACE(c.faces);
    PlyMesh mesh(nullptr);
    ASSERT_EQ(0, readBytes(mesh, "preview.ply", plyFile(stripMesh(c.faces), plyBinaryLittleEndian)));
    ASSERT_EQ(2, mesh.getNumVoxels());
    MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
    EXPECT_EQ(c.faces, voxel->getNumFaces());
    MeshVoxel* preview = mesh.getVoxel(1, nullptr);
    ASSERT_EQ(c.faces / c.every, preview->getNumFaces());
    // Face g (counted from 1) joins when g·10000/faces passes an integer: every c.every-th face.
    for (int k : {0, 1, preview->getNumFaces() - 1}) {
      // For k = 1 and every = 3 the source is face 5. Strip face f starts at vertex f, where x =
      // f, so the first corner's x is 5 and the third's, six floats on, is 7.
      const int source = (k + 1) * c.every - 1;
      EXPECT_EQ(float(source), preview->getVertices()[9 * k]);
      EXPECT_EQ(float(source + 2), preview->getVertices()[9 * k + 6]);
    }
    mesh.releaseVoxel(preview, nullptr);
    mesh.releaseVoxel(voxel, nullptr);
  }
}

TEST(PlyMesh, VoxelsTakenAgainOrOutOfOrderReadTheSameFaces) {
  PlyMesh mesh(nullptr);
  ASSERT_EQ(0, readBytes(mesh, "again.ply", plyFile(gridMesh(3), plyAscii)));
  const std::vector<int32_t> faces = firstVoxelFaces(mesh);
  // 3 x 3 quads of two triangles give 18 faces, so 54 indices.
  ASSERT_EQ(54u, faces.size());
  EXPECT_EQ(faces, firstVoxelFaces(mesh));
  // The preview stays held while voxel 0 is taken and released below, and its face count must not
  // change.
  MeshVoxel* preview = mesh.getVoxel(1, nullptr);
  EXPECT_EQ(18, preview->getNumFaces());
  // Held twice without a release: the mesh's arrays stay the mesh's.
  MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
  EXPECT_EQ(voxel, mesh.getVoxel(0, nullptr));
  mesh.releaseVoxel(voxel, nullptr);
  EXPECT_EQ(18, preview->getNumFaces());
}

TEST(PlyMesh, OtherElementsAndFacesFirstAreReadPast) {
  // Faces come before vertices here, so indices are read before any position. The second
  // material's empty list and the flag 9 after each face have to be consumed too, or a 9 left over
  // would be taken as the next corner count.
  const std::string text =
      "ply\nformat ascii 1.0\nelement material 2\nproperty uchar shade\nproperty list uchar float weights\n"
      "element face 2\nproperty list uchar int vertex_indices\nproperty uchar flag\n"
      "element vertex 4\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
      "7 2 0.5 0.5\n8 0\n"
      "3 0 1 2 9\n3 3 2 1 9\n"
      "0 0 0\n1 0 0\n0 1 0\n1 1 1\n";
  PlyMesh mesh(nullptr);
  ASSERT_EQ(0, readBytes(mesh, "order.ply", text));
  EXPECT_EQ((std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1}), mesh.getPositions());
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 2, 1}), firstVoxelFaces(mesh));
}

// Damaged bodies still return 0, and the voxel holds just the faces that could be used.
TEST(PlyMesh, MalformedBodiesReadSafely) {
  PlyFixture tri = stripMesh(3);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int32_t> faces;
  };
  // With int for both list types a face takes 4 + 3 * 4 = 16 bytes, so its count starts 16 bytes
  // before the end.
  std::string hugePolygon = plyFile(stripMesh(1), plyBinaryLittleEndian, PlyLayout{"float", "red", "int", "int", ""});
  // The face's corner count becomes 2^31 - 1: the three that the file holds are read.
  hugePolygon.replace(hugePolygon.size() - 16, 4, "\xff\xff\xff\x7f", 4);
  // A face here is one count byte and three 4-byte indices, 13 bytes, so cutting 26 drops the last
  // two of three.
  std::string truncated = plyFile(tri, plyBinaryLittleEndian);
  // Only the first face is left whole.
  truncated.resize(truncated.size() - 26);
  PlyFixture outside = tri;
  // The strip has vertices 0 to 4, so 5 is just past the end and -1 before the start; a face with
  // either is dropped whole.
  outside.faces = {{0, 1, 5}, {-1, 0, 1}, {2, 3, 4}};
  const std::vector<Case> cases = {
      {"huge polygon", hugePolygon, {0, 1, 2}},
      {"truncated", truncated, {0, 1, 2}},
      {"outside", plyFile(outside, plyAscii), {2, 3, 4}},
      {"text for numbers", "ply format ascii 1.0 element vertex 3 property float x element face 3 property list "
                           "int int vertex_indices end_header 1 2 3 4000000 x y z 3 0 1 2 ", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlyMesh mesh(nullptr);
    ASSERT_EQ(0, readBytes(mesh, std::string("body_") + c.name + ".ply", c.bytes));
    EXPECT_EQ(c.faces, firstVoxelFaces(mesh));
    // The preview is the last voxel, and with so few faces it leaves none out.
    MeshVoxel* preview = mesh.getVoxel(mesh.getNumVoxels() - 1, nullptr);
    EXPECT_EQ(int(c.faces.size() / 3), preview->getNumFaces());
    mesh.releaseVoxel(preview, nullptr);
  }
}

TEST(PlyMesh, OneMeshVoxelPerTenMillionFaces) {
  // 25,000,000 faces of no corners, one byte each: three mesh voxels and the preview.
  PlyFixture empty = stripMesh(0);
  std::string bytes = plyFile(empty, plyBinaryLittleEndian);
  // The 14 characters replaced are exactly the old element line; each zero byte appended below is
  // a uchar count of 0.
  bytes.replace(bytes.find("element face 0"), 14, "element face 25000000");
  bytes.append(25000000, '\0');
  const std::string path = writePlyFile("many.ply", bytes);
  PlyMesh mesh(nullptr);
  const int result = mesh.readPlyFile(path.c_str(), 1.0f);
  // Removed before the assertion, so a failed read does not leave the 25 MB file behind.
  std::remove(path.c_str());
  ASSERT_EQ(0, result);
  EXPECT_EQ(25000000, mesh.getFaceCount());
  // 25 million over 10 million, rounded up, is 3, and the preview makes 4.
  ASSERT_EQ(4, mesh.getNumVoxels());
  EXPECT_EQ(meshVoxelGeometry, mesh.getVoxelFlags(2));
  EXPECT_EQ(meshVoxelPreview, mesh.getVoxelFlags(3));
}
