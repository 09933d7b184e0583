// OBJ meshes of scene descriptions: polygons, coordinates, normals and smoothing groups, and
// files that must be refused.
#include "host/kelo/objfile.h"
#include "host/kelo/programerror.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// The quad's corners 1 2 3 4 become triangles (1, 2, 3) and (1, 3, 4), which keeps the polygon's
// winding. OBJ indices count from 1 and the stored ones from 0, so they read {0, 1, 2} and {0, 2,
// 3}. The text also names a material library at a path that does not exist, and parsing must
// succeed all the same.
TEST(ObjFile, FansPolygonsFromTheirFirstCorner) {
  const MeshData data = parseObj(squareAndRoof, "roof.obj");
  // ASSERT rather than EXPECT, because a shorter array would make the index on the next line read
  // past its end.
  ASSERT_EQ(data.vertices.size(), 5u);
  EXPECT_EQ(data.vertices[4].z, 1.0f);
  const decltype(MeshData::faces) faces = {{0, 1, 2}, {0, 2, 3}, {0, 1, 4}};
  EXPECT_EQ(data.faces, faces);
  // Coordinates have indices of their own: the roof's last corner is 5/3/2, so it takes vertex 4
  // in faces but coordinate 2 here. The three index lists stay parallel, with entry i of each
  // describing the same triangle.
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

// The first face has coordinates and normals at its corners and the second, "f 2 4 3", has
// neither. The values that were read are dropped along with their index lists, so an index list is
// either empty or as long as the list of faces.
TEST(ObjFile, KeepsCoordinatesAndNormalsOnlyWhenEveryCornerHasThem) {
  const MeshData data = parseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\n"
                                 "f 1/1/1 2/1/1 3/1/1\nf 2 4 3\n",
                                 "partial.obj");
  // Losing the coordinates and normals must not cost a face: both triangles remain.
  EXPECT_EQ(data.faces.size(), 2u);
  EXPECT_TRUE(data.uvs.empty());
  EXPECT_TRUE(data.uvFaces.empty());
  EXPECT_TRUE(data.normals.empty());
  EXPECT_TRUE(data.normalFaces.empty());
}

// A fan over n corners gives n - 2 triangles, here 297, and the plain triangle after it makes 298.
// A corner count held in one byte would wrap from 299 to 43 and lose most of the disc. The extra
// triangle shows that reading goes on correctly after a very long line.
TEST(ObjFile, TriangulatesPolygonsOfManyCornersWhole) {
  // A 299-gon: more corners than a byte counts.
  std::string text;
  // The last angle is 298 * 0.021 = 6.258, just under a full turn of 6.283, so the corners go
  // round the circle once without overlapping.
  for (int i = 0; i < 299; ++i)
    text += "v " + std::to_string(std::cos(i * 0.021)) + " " + std::to_string(std::sin(i * 0.021)) + " 0\n";
  std::string face = "f";
  for (int i = 1; i <= 299; ++i)
    face += " " + std::to_string(i);
  const MeshData data = parseObj(text + face + "\nf 1 2 3\n", "disc.obj");
  ASSERT_EQ(data.faces.size(), 298u);
  // The last triangle of the fan joins the first corner to corners 298 and 299, stored as 297 and
  // 298. The separate triangle follows it at index 297.
  EXPECT_EQ(data.faces[296], (MeshData::Triangle{0, 297, 298}));
  EXPECT_EQ(data.faces[297], (MeshData::Triangle{0, 1, 2}));
}

TEST(ObjFile, RefusesWhatItCannotReadWithTheLine) {
  std::string huge = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
  for (std::size_t i = 0; i <= maxObjCorners; ++i)
    huge += " 1";
  // The cases also fix which error wins. Indices are accepted up to 2147483647 in size with either
  // sign, so -2147483647 gets as far as the check against the vertex count, while -2147483648 is
  // already out of range. The number of values on a line is checked before the values themselves:
  // "v 0 0 x 1 2 3 4 5" is reported for its 8 values, not for the x.
  const struct {
    std::string text;
    // The message without the file name; the comparison below puts "bad.obj: " in front of it.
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
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 +3\n", "line 4: the vertex index \"+3\" is not a whole number"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -0\n",
       "line 4: a face names vertex 0; indices count from 1, or from -1 backwards"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 2147483648\n", "line 4: the vertex index \"2147483648\" is out of range"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -2147483648\n", "line 4: the vertex index \"-2147483648\" is out of range"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -2147483647\n", "line 4: a face names vertex -2147483647 of 3"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 123456789\n", "line 4: a face names vertex 123456789 of 3"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3/x\n", "line 4: the texture coordinate index \"x\" is not a whole number"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3/1/1/1\n", "line 4: the corner \"3/1/1/1\" has more than three parts"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3//\n", "line 4: the corner \"3//\" ends in \"/\""},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 4", "line 4: a face names vertex 4 of 3"},
      {"v 1e400 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "line 1: the vertex coordinate \"1e400\" is not a finite number"},
      {"v 0 0 0\nv nan 0 0\n", "line 2: the vertex coordinate \"nan\" is not a finite number"},
      {"v 0 0 0\nv 1 -inf 0\n", "line 2: the vertex coordinate \"-inf\" is not a finite number"},
      {"v 0 0 0\nv 1 0 4e38\n", "line 2: the vertex coordinate \"4e38\" is not a finite number"},
      {"v 0 0 zero\n", "line 1: the vertex coordinate \"zero\" is not a number"},
      {"v 0 0\n", "line 1: expected 3 to 7 numbers after \"v\", got 2"},
      {"v 0 0 x 1 2 3 4 5\n", "line 1: expected 3 to 7 numbers after \"v\", got 8"},
      {"v 0 0 0 1 2 3 x\n", "line 1: the vertex coordinate \"x\" is not a number"},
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
        // Reached when parseObj returns normally, which means that the bad text was accepted.
        ADD_FAILURE() << c.message << " (" << runs << " runs)";
      } catch (const InputError &e) {
        EXPECT_EQ(std::string(e.what()), "bad.obj: " + c.message) << runs << " runs";
      }
    }
}

// The value of a coordinate token: the double nearest to it, as a correct conversion gives, then
// the float nearest to that; empty where the reader must refuse the token.
struct Conversion {
  // False both for a token that is no number and for one that is out of range. The two differ in
  // the message, which the caller supplies separately.
  bool number;
  float value;
};

// std::from_chars does not accept a leading plus, so one is removed first. It stays in front of a
// minus, so that "+-1" fails as a whole instead of being read as -1; "++1" loses one plus and
// fails on the other.
Conversion converted(std::string_view token) {
  // A leading '+' is read as no sign.
  if (token.size() > 1 && token[0] == '+' && token[1] != '-')
    token.remove_prefix(1);
  // Going through a double rounds twice, which can differ in the last bit from converting the
  // decimal straight to a float. The bits are compared, so the expected value must take the same
  // two steps.
  double value = 0.0;
  // from_chars stops at the first character that does not fit and still reports success: "1.2.3"
  // gives 1.2 and leaves ".3". That is why the end is compared with the end of the token.
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The limit is the largest finite float, so 3.5e38 is refused although a double holds it. 1e-400
  // is too small for a double and comes back as a range error, while 1e-46 is a normal double and
  // is accepted, becoming a float zero.
  if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value) ||
      std::fabs(value) > 3.4028234663852886e38)
    return {false, 0.0f};
  // The range check above has to come first: converting a double beyond a float's range is
  // undefined behaviour.
  return {true, static_cast<float>(value)};
}

// Reads token as the first coordinate of a vertex and checks it against converted: the same bits
// (so -0 stays -0), or the message of a token that is no number or not finite.
void expectCoordinate(const std::string &token, const std::string &refusal) {
  // The face is there because a text without faces is refused. Naming one vertex three times is
  // enough for that.
  const std::string text = "v " + token + " 0 0\nf 1 1 1\n";
  const Conversion expected = converted(token);
  try {
    const MeshData data = parseObj(text, "number.obj");
    // A fatal assertion returns from the enclosing function, so it needs one that returns void, as
    // this helper does.
    ASSERT_TRUE(expected.number) << token;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(data.vertices[0].x), std::bit_cast<std::uint32_t>(expected.value)) << token;
  } catch (const InputError &e) {
    EXPECT_FALSE(expected.number) << token << ": " << e.what();
    EXPECT_EQ(std::string(e.what()), "number.obj: line 1: the vertex coordinate \"" + token + "\" is " + refusal);
  }
}

// Some tokens sit exactly between two representable values: 9007199254740993 is 2^53 + 1 and
// rounds to the double 9007199254740992, and 16777217 is 2^24 + 1 and rounds to the float
// 16777216.
TEST(ObjFile, ReadsCoordinatesAsTheNearestFloatOfTheNearestDouble) {
  const struct {
    const char *token;
    // The words that follow "is" in the error message, used when the token is refused.
    const char *refusal;
  } cases[] = {
      {"0", ""}, {"-0", ""}, {"+0", ""}, {"-0.0e5", ""}, {"1", ""}, {"+1.5", ""}, {".5", ""}, {"-.5", ""},
      {"+.5", ""}, {"5.", ""}, {"5.e1", ""}, {"0.1", ""}, {"0.3", ""}, {"-99.7171", ""}, {"0.000123457", ""},
      {"1e5", ""}, {"1E5", ""}, {"1e+5", ""}, {"1e-5", ""}, {"1e22", ""}, {"1e-22", ""}, {"1.5e23", ""},
      {"7e-23", ""}, {"123456789", ""}, {"12345678.87654321", ""}, {"123456789012345678", ""},
      {"9007199254740992", ""}, {"9007199254740993", ""}, {"9007199254740993e-10", ""},
      {"1234567890123456789", ""}, {"12345678901234567890123", ""}, {"0.1000000000000000055511151231257827", ""},
      {"00000000000000000000001.25", ""}, {"3.4028234e38", ""}, {"1e-38", ""}, {"1.4e-45", ""}, {"1e-46", ""},
      {"4.9e-324", ""}, {"1e0000000000000000000000001", ""}, {"0e999", ""}, {"16777217", ""},
      {"1e39", "not a finite number"}, {"3.5e38", "not a finite number"}, {"1e-400", "not a finite number"},
      {"1e999", "not a finite number"}, {"nan", "not a finite number"}, {"-nan", "not a finite number"},
      {"inf", "not a finite number"}, {"-Infinity", "not a finite number"}, {"+inf", "not a finite number"},
      {"0x1p3", "not a number"}, {"0x10", "not a number"}, {"1e", "not a number"}, {"1e+", "not a number"},
      {"e5", "not a number"}, {".", "not a number"}, {"-", "not a number"}, {"+", "not a number"},
      {"+-1", "not a number"}, {"-+1", "not a number"}, {"--1", "not a number"}, {"++1", "not a number"},
      {"1..2", "not a number"}, {"1.2.3", "not a number"}, {"1e5.5", "not a number"}, {"1,5", "not a number"},
      {"1f", "not a number"}, {".e1", "not a number"}, {"1_000", "not a number"},
  };
  for (const auto &c : cases)
    expectCoordinate(c.token, c.refusal);
}

TEST(ObjFile, ReadsRandomDecimalsAsTheNearestFloatOfTheNearestDouble) {
  // Signs, digits before and after a point and exponents of every length around the ones that can
  // be read exactly in one step; the text ends without a newline, so the last token ends the text.
  std::mt19937 random(20261217);
  std::string text;
  std::vector<std::string> tokens;
  for (int i = 0; i < 3000; ++i) {
    std::string token = random() % 3 == 0 ? "-" : random() % 8 == 0 ? "+" : "";
    // The number of whole digits is kept because it bounds the exponent below: with 11 digits the
    // exponent is at most 26, so the value stays under 1e37.
    const int whole = static_cast<int>(random() % 12);
    for (int n = whole; n > 0; --n)
      token += static_cast<char>('0' + random() % 10);
    if (random() % 4 != 0) {
      token += '.';
      for (int n = static_cast<int>(random() % 20); n > 0; --n)
        token += static_cast<char>('0' + random() % 10);
    }
    // A token can end up as just a sign, a point or nothing, and "-." becomes "-.7". This must
    // happen before the exponent is added, whose digits would hide the lack of others.
    if (token.find_first_of("0123456789") == std::string::npos)
      token += '7';
    // Within a float's range.
    if (random() % 3 == 0)
      token += (random() % 2 ? "e" : "E") + std::string(random() % 2 ? "-" : "") + std::to_string(random() % (38 - whole));
    tokens.push_back(token);
  }
  // Three tokens make one vertex, and 3000 divides by 3, so i + 2 stays within the list.
  for (std::size_t i = 0; i < tokens.size(); i += 3)
    text += "v " + tokens[i] + " " + tokens[i + 1] + "\t" + tokens[i + 2] + (i + 3 < tokens.size() ? "\n" : "");
  // The face goes in front so that a coordinate can end the text. It names vertex 1 before that
  // vertex is defined, so indices have to be checked against the vertices of the whole text.
  text = "f 1 1 1\n" + text;
  const MeshData data = parseObj(text, "random.obj", 3);
  ASSERT_EQ(data.vertices.size(), tokens.size() / 3);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Conversion expected = converted(tokens[i]);
    const Point3 &vertex = data.vertices[i / 3];
    // Token i belongs to vertex i / 3 and axis i % 3: token 7 is the y of vertex 2.
    const float read = i % 3 == 0 ? vertex.x : i % 3 == 1 ? vertex.y : vertex.z;
    ASSERT_TRUE(expected.number) << tokens[i];
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(expected.value)) << tokens[i];
  }
}

// Lines of every kind around the places where runs split a text: indices counted back across
// them, groups set before them, polygons, comments and blank lines.
std::string mixedText() {
  std::string text = "# mixed\n";
  for (int i = 0; i < 60; ++i) {
    // Each turn adds one vertex, one coordinate and one normal, so n is the index, counted from 1,
    // of the newest of each.
    const int n = i + 1;
    text += "v " + std::to_string(i) + " " + std::to_string(i % 7) + " 0.5\nvt 0." + std::to_string(i) + " 1\nvn 0 0 1\n";
    if (i % 9 == 4)
      text += "s " + std::to_string(i % 4) + "\n\n";
    // Faces start at i = 3 so that n - 3 is at least 1. At i = 5, n is 6 and the quad's corners -1
    // -2 -3 3 are vertices 6, 5, 4 and 3. A negative index depends on how many vertices came
    // before it, including those in earlier runs.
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
  // Turns 3 to 59 write 57 faces. Those at 5, 10 and so on up to 55 are 11 quads, each giving one
  // triangle more.
  ASSERT_EQ(one.faces.size(), 57u + 11u);
  ASSERT_EQ(one.uvFaces.size(), one.faces.size());
  ASSERT_EQ(one.normalFaces.size(), one.faces.size());
  // Different numbers of runs move the split points, so they fall on different kinds of line.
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

// Statements laid out in every way a line may have them (blanks of each kind and length, leading
// blanks, comments, carriage returns, faces and comments longer than many 64-byte blocks) read as
// the same statements written plainly, and an error after them is on its line, however the text
// is split into runs.
TEST(ObjFile, ReadsEveryLineLayoutAsThePlainOne) {
  std::mt19937 random(11);
  const char *const blanks[] = {" ", "   ", "\t", " \t ", "\v", "\f"};
  auto blank = [&] { return std::string(blanks[random() % 6]); };
  // The same statements are written to both texts, line for line, so the plain one gives the
  // expected mesh and a line number holds for both.
  std::string plain, laidOut;
  // Counted while the text is generated, independently of the reader, so that the plain parse is
  // checked as well and not just compared with itself.
  std::size_t lines = 0, vertices = 0, triangles = 0;
  auto statement = [&](const std::vector<std::string> &tokens) {
    std::string line = random() % 5 == 0 ? blank() : "";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      plain += (i > 0 ? " " : "") + tokens[i];
      line += (i > 0 ? blank() : "") + tokens[i];
    }
    if (random() % 6 == 0)
      line += blank();
    // There may be no blank before the comment, so "#" must also end the token it touches, as in
    // "0.5# a comment".
    if (random() % 7 == 0)
      line += "# a comment that runs on past the end of the block of text that it starts in";
    if (random() % 8 == 0)
      line += "\r";
    plain += "\n";
    laidOut += line + "\n";
    ++lines;
  };
  for (int i = 0; i < 600; ++i) {
    switch (random() % 6) {
    case 0:
    case 1:
      statement({"v", std::to_string(i), "0.5", std::to_string(-i)});
      ++vertices;
      break;
    case 2:
      // Without this check the remainder below could divide by zero. With it the indices drawn
      // name vertices already written. When it fails, neither text gets a line and the count stays
      // right.
      if (vertices >= 3) {
        std::vector<std::string> face = {"f"};
        const std::size_t corners = 1 + random() % 40;
        for (std::size_t c = 0; c < corners; ++c)
          face.push_back(std::to_string(1 + random() % vertices));
        statement(face);
        // One or two corners make no triangle and the line is passed over; 40 corners make 38.
        // Repeated vertices count like any others.
        triangles += corners > 2 ? corners - 2 : 0;
      }
      break;
    case 3:
      statement({"s", random() % 2 ? "off" : std::to_string(1 + random() % 40)});
      break;
    case 4:
      // "vp" and "fo" begin like "v" and "f" but must add neither a vertex nor a face, which the
      // counts after the loop would show.
      statement({"vp", "1", "2"});
      statement({"fo", "1", "2", "3"});
      statement({"vn", "0", "0", "1"});
      break;
    default:
      // A comment line stands against an empty line in the plain text, which keeps the line
      // numbers of the two equal.
      plain += "\n";
      laidOut += random() % 2 ? "\n" : "# a line of comment alone\n";
      ++lines;
    }
  }
  const MeshData expected = parseObj(plain, "plain.obj", 1);
  ASSERT_EQ(expected.vertices.size(), vertices);
  ASSERT_EQ(expected.faces.size(), triangles);
  for (std::size_t runs : {1, 2, 3, 5, 8, 13, 21}) {
    const MeshData read = parseObj(laidOut, "laidout.obj", runs);
    ASSERT_EQ(read.vertices.size(), expected.vertices.size()) << runs << " runs";
    for (std::size_t i = 0; i < read.vertices.size(); ++i)
      EXPECT_EQ(read.vertices[i], expected.vertices[i]) << runs << " runs, vertex " << i;
    EXPECT_EQ(read.faces, expected.faces) << runs << " runs";
    EXPECT_EQ(read.smoothing, expected.smoothing) << runs << " runs";
    EXPECT_EQ(read.normals.size(), expected.normals.size()) << runs << " runs";
    try {
      // The text ends in a newline, so the bad face is a line of its own with number lines + 1. A
      // run that starts in the middle must therefore know how many lines precede it, including
      // blank and comment lines.
      parseObj(laidOut + "f 1 2 x\n", "laidout.obj", runs);
      ADD_FAILURE() << runs << " runs";
    } catch (const InputError &e) {
      EXPECT_EQ(std::string(e.what()), "laidout.obj: line " + std::to_string(lines + 1) +
                                           ": the vertex index \"x\" is not a whole number")
          << runs << " runs";
    }
  }
}

} // namespace
