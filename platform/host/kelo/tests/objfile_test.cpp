// OBJ meshes of scene descriptions: polygons, coordinates, normals and smoothing groups, and
// files that must be refused.
#include "host/kelo/objfile.h"
#include "host/kelo/programerror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A square as one quad and a triangle above it, every corner with a texture coordinate and a
// normal; the triangle in smoothing group 2.
const char *squareAndRoof = "mtllib /nonexistent/materials.mtl\n"
                            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.5 1\n"
                            "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                            "vn 0 0 1\nvn 0 1 0\n"
                            "usemtl missing\n"
                            "s off\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
                            "s 2\nf 1/1/2 2/2/2 5/3/2\n";

TEST(ObjFile, FansPolygonsFromTheirFirstCorner) {
  const MeshData data = parseObj(squareAndRoof, "roof.obj");
  ASSERT_EQ(data.vertices.size(), 5u);
  EXPECT_EQ(data.vertices[4].z, 1.0f);
  const decltype(MeshData::faces) faces = {{0, 1, 2}, {0, 2, 3}, {0, 1, 4}};
  EXPECT_EQ(data.faces, faces);
  const decltype(MeshData::faces) uvFaces = {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}};
  EXPECT_EQ(data.uvFaces, uvFaces);
  ASSERT_EQ(data.uvs.size(), 4u);
  EXPECT_EQ(data.uvs[2].x, 1.0f);
  EXPECT_EQ(data.uvs[2].y, 1.0f);
  const decltype(MeshData::faces) normalFaces = {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
  EXPECT_EQ(data.normalFaces, normalFaces);
  // "s off" is no group; "s 2" is the second group bit.
  EXPECT_EQ(data.smoothing, (decltype(MeshData::smoothing){0, 0, 2}));
}

TEST(ObjFile, KeepsCoordinatesAndNormalsOnlyWhenEveryCornerHasThem) {
  const MeshData data = parseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\n"
                                 "f 1/1/1 2/1/1 3/1/1\nf 2 4 3\n",
                                 "partial.obj");
  EXPECT_EQ(data.faces.size(), 2u);
  EXPECT_TRUE(data.uvs.empty());
  EXPECT_TRUE(data.uvFaces.empty());
  EXPECT_TRUE(data.normals.empty());
  EXPECT_TRUE(data.normalFaces.empty());
}

TEST(ObjFile, TriangulatesPolygonsOfManyCornersWhole) {
  // A 299-gon: more corners than a byte counts.
  std::string text;
  for (int i = 0; i < 299; ++i)
    text += "v " + std::to_string(std::cos(i * 0.021)) + " " + std::to_string(std::sin(i * 0.021)) + " 0\n";
  std::string face = "f";
  for (int i = 1; i <= 299; ++i)
    face += " " + std::to_string(i);
  const MeshData data = parseObj(text + face + "\nf 1 2 3\n", "disc.obj");
  ASSERT_EQ(data.faces.size(), 298u);
  EXPECT_EQ(data.faces[296], (MeshData::Triangle{0, 297, 298}));
  EXPECT_EQ(data.faces[297], (MeshData::Triangle{0, 1, 2}));
}

TEST(ObjFile, RefusesWhatItCannotReadWithTheLine) {
  std::string huge = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
  for (std::size_t i = 0; i <= maxObjCorners; ++i)
    huge += " 1";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "line 3: a face names vertex 3 of 2"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n", "line 4: a face names vertex -4 of 3"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n", "line 5: a face names texture coordinate 2 of 1"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//2\n", "line 5: a face names normal 2 of 1"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n",
       "line 4: a face names vertex 0; indices count from 1, or from -1 backwards"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999999999\n",
       "line 4: the vertex index \"99999999999999999999\" is out of range"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4294967298\n", "line 4: the vertex index \"4294967298\" is out of range"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3x\n", "line 4: the vertex index \"3x\" is not a whole number"},
      {"v 1e400 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "line 1: the vertex coordinate \"1e400\" is not a finite number"},
      {"v 0 0 0\nv nan 0 0\n", "line 2: the vertex coordinate \"nan\" is not a finite number"},
      {"v 0 0 0\nv 1 -inf 0\n", "line 2: the vertex coordinate \"-inf\" is not a finite number"},
      {"v 0 0 0\nv 1 0 4e38\n", "line 2: the vertex coordinate \"4e38\" is not a finite number"},
      {"v 0 0 zero\n", "line 1: the vertex coordinate \"zero\" is not a number"},
      {"v 0 0\n", "line 1: expected 3 to 7 numbers after \"v\", got 2"},
      {"v 0 0 0 1 2 3 4 5 # eight\n", "line 1: expected 3 to 7 numbers after \"v\", got 8"},
      {"vn 0 0 1 0\n", "line 1: expected 3 numbers after \"vn\", got 4"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 1e999\nf 1/1 2/1 3/1\n",
       "line 4: the texture coordinate \"1e999\" is not a finite number"},
      {"s smooth\n", "line 1: expected a smoothing group number or \"off\", got \"smooth\""},
      {huge, "line 4: a face has more than 65536 corners"},
      // Faces of fewer than three corners are no faces.
      {"v 0 0 0\nv 1 0 0\nf 1 2\n", "the file has no faces"},
      {"", "the file has no faces"},
      {"\x01\x02\xff binary\n\x7f", "the file has no faces"},
  };
  // Read as one run or as runs of lines at once, the first error is the same.
  for (const auto &c : cases)
    for (std::size_t runs : {1, 2, 5}) {
      try {
        parseObj(c.text, "bad.obj", runs);
        ADD_FAILURE() << c.message << " (" << runs << " runs)";
      } catch (const InputError &e) {
        EXPECT_EQ(std::string(e.what()), "bad.obj: " + c.message) << runs << " runs";
      }
    }
}

// Lines of every kind around the places where runs split a text: indices counted back across
// them, groups set before them, polygons, comments and blank lines.
std::string mixedText() {
  std::string text = "# mixed\n";
  for (int i = 0; i < 60; ++i) {
    const int n = i + 1;
    text += "v " + std::to_string(i) + " " + std::to_string(i % 7) + " 0.5\nvt 0." + std::to_string(i) + " 1\nvn 0 0 1\n";
    if (i % 9 == 4)
      text += "s " + std::to_string(i % 4) + "\n\n";
    if (i >= 3)
      text += i % 5 == 0 ? "f -1/-1/-1 -2/-2/-2 -3/-3/-3 " + std::to_string(n - 3) + "/1/1 # quad\n"
                         : "f " + std::to_string(n) + "/" + std::to_string(n) + "/1 -2/-2/-2 1/1/1\n";
  }
  return text;
}

TEST(ObjFile, ReadsTheSameMeshWhateverTheRuns) {
  const std::string text = mixedText();
  const MeshData one = parseObj(text, "mixed.obj", 1);
  ASSERT_EQ(one.vertices.size(), 60u);
  ASSERT_EQ(one.faces.size(), 57u + 11u);
  ASSERT_EQ(one.uvFaces.size(), one.faces.size());
  ASSERT_EQ(one.normalFaces.size(), one.faces.size());
  for (std::size_t runs = 2; runs <= 9; ++runs) {
    const MeshData split = parseObj(text, "mixed.obj", runs);
    EXPECT_EQ(split.vertices.size(), one.vertices.size());
    for (std::size_t i = 0; i < split.vertices.size(); ++i)
      EXPECT_EQ(split.vertices[i], one.vertices[i]) << runs << " runs, vertex " << i;
    EXPECT_EQ(split.faces, one.faces) << runs << " runs";
    EXPECT_EQ(split.uvFaces, one.uvFaces) << runs << " runs";
    EXPECT_EQ(split.normalFaces, one.normalFaces) << runs << " runs";
    EXPECT_EQ(split.smoothing, one.smoothing) << runs << " runs";
  }
  // A face late in the text without normals drops them all, whichever run it falls in.
  EXPECT_TRUE(parseObj(text + "f 1/1 2/2 3/3\n", "mixed.obj", 4).normals.empty());
}

} // namespace
