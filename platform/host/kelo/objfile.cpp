#include "host/kelo/objfile.h"

#include "host/kelo/programerror.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t maxTriangles = 50000000;

// One corner of a polygon: indices from 0, -1 where the corner has no coordinate or normal.
struct Corner {
  int vertex;
  int uv;
  int normal;
};

// The positive index farthest into an array that a face named, and where, checked once the
// whole file is read: an index may name an element listed further down.
struct FarthestIndex {
  long long index = 0;
  std::size_t line = 0;
};

class ObjReader {
public:
  explicit ObjReader(const std::string &origin) : origin_(origin) {}

  MeshData read(std::string_view text);

private:
  [[noreturn]] void fail(const std::string &message) const {
    throw InputError(origin_ + ": line " + std::to_string(line_) + ": " + message);
  }

  // Sizes the arrays from a count of the statements, so that they are not grown line by line.
  void reserve(std::string_view text);
  void statement(std::string_view line);
  // Appends the values of a "v", "vt" or "vn" statement: between least and most numbers, the
  // first count of them kept (missing ones as 0).
  void coordinates(std::string_view keyword, std::string_view rest, std::size_t least, std::size_t most,
                   std::size_t count, std::vector<Point3> &values, const char *what);
  float number(std::string_view token, const char *what) const;
  // The index from 0 of a corner's reference into an array of size elements so far.
  int index(std::string_view token, std::size_t size, FarthestIndex &farthest, const char *what) const;
  void face(const std::vector<std::string_view> &tokens);
  void smoothingGroup(const std::vector<std::string_view> &tokens);
  void checkFarthest(const FarthestIndex &farthest, std::size_t size, const char *what);

  const std::string &origin_;
  std::size_t line_ = 0;
  // Filled as the lines are read; texture coordinates and normals are dropped at the end unless
  // every corner had them, and their faces as soon as one corner lacks them.
  MeshData data_;
  // The tokens of the line and the corners of the face being read; one buffer each for every line.
  std::vector<std::string_view> tokens_;
  std::vector<Corner> polygon_;
  DWORD group_ = 0;
  bool allUVs_ = true, allNormals_ = true;
  FarthestIndex farthestVertex_, farthestUV_, farthestNormal_;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The first token of text, and text moved past it.
std::string_view nextToken(std::string_view &text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i]))
    ++i;
  const std::size_t start = i;
  while (i < text.size() && !isBlank(text[i]))
    ++i;
  const std::string_view token = text.substr(start, i - start);
  text.remove_prefix(i);
  return token;
}

// The tokens of a line into tokens, at most limit of them: a statement with more is refused by
// its count.
void splitTokens(std::string_view line, std::size_t limit, std::vector<std::string_view> &tokens) {
  tokens.clear();
  while (tokens.size() < limit) {
    const std::string_view token = nextToken(line);
    if (token.empty())
      break;
    tokens.push_back(token);
  }
}

// A token as shown in messages: cut when long, bytes outside printable ASCII as '?'.
std::string shown(std::string_view token) {
  std::string text;
  for (char c : token.substr(0, 40))
    text += (c >= ' ' && c <= '~') ? c : '?';
  return "\"" + text + (token.size() > 40 ? "...\"" : "\"");
}

MeshData ObjReader::read(std::string_view text) {
  reserve(text);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    ++line_;
    const std::string_view line = text.substr(start, end - start);
    statement(line.substr(0, line.find('#')));
    start = end + 1;
  }
  checkFarthest(farthestVertex_, data_.vertices.size(), "vertex");
  checkFarthest(farthestUV_, data_.uvs.size(), "texture coordinate");
  checkFarthest(farthestNormal_, data_.normals.size(), "normal");
  if (data_.faces.empty())
    throw InputError(origin_ + ": the file has no faces");
  if (!allUVs_)
    data_.uvs = {};
  if (!allNormals_)
    data_.normals = {};
  return std::move(data_);
}

void ObjReader::reserve(std::string_view text) {
  std::size_t vertices = 0, uvs = 0, normals = 0, faces = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, std::min<std::size_t>(end - start, 3));
    if (line.size() > 1 && isBlank(line[1])) {
      vertices += line[0] == 'v';
      faces += line[0] == 'f';
    } else if (line.size() > 2 && line[0] == 'v' && isBlank(line[2])) {
      uvs += line[1] == 't';
      normals += line[1] == 'n';
    }
    start = end + 1;
  }
  // No more than a file may have.
  faces = std::min(faces, maxTriangles);
  data_.vertices.reserve(vertices);
  data_.uvs.reserve(uvs);
  data_.normals.reserve(normals);
  // Triangles; polygons of more corners add their fans as they come.
  data_.faces.reserve(faces);
  data_.smoothing.reserve(faces);
  if (uvs > 0)
    data_.uvFaces.reserve(faces);
  if (normals > 0)
    data_.normalFaces.reserve(faces);
}

void ObjReader::statement(std::string_view line) {
  std::string_view rest = line;
  const std::string_view keyword = nextToken(rest);
  if (keyword == "v")
    coordinates(keyword, rest, 3, 7, 3, data_.vertices, "vertex coordinate");
  else if (keyword == "vt")
    coordinates(keyword, rest, 1, 3, 2, data_.uvs, "texture coordinate");
  else if (keyword == "vn")
    coordinates(keyword, rest, 3, 3, 3, data_.normals, "normal coordinate");
  else if (keyword == "f" || keyword == "s") {
    splitTokens(line, maxObjCorners + 2, tokens_);
    if (keyword == "f")
      face(tokens_);
    else
      smoothingGroup(tokens_);
  }
  // Objects, groups, materials, lines, points and curves do not change the mesh.
}

void ObjReader::coordinates(std::string_view keyword, std::string_view rest, std::size_t least, std::size_t most,
                            std::size_t count, std::vector<Point3> &values, const char *what) {
  std::string_view numbers[7];
  std::size_t given = 0;
  for (std::string_view token = nextToken(rest); !token.empty() && given <= maxObjCorners; token = nextToken(rest))
    if (given++ < most)
      numbers[given - 1] = token;
  if (given < least || given > most)
    fail("expected " + std::to_string(least) + (least == most ? "" : " to " + std::to_string(most)) + " numbers after \"" +
         std::string(keyword) + "\", got " + std::to_string(given));
  float value[3] = {0.0f, 0.0f, 0.0f};
  for (std::size_t i = 0; i < given; ++i) {
    const float parsed = number(numbers[i], what);
    if (i < count)
      value[i] = parsed;
  }
  values.emplace_back(value[0], value[1], value[2]);
}

float ObjReader::number(std::string_view token, const char *what) const {
  std::string_view digits = token;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-')
    digits.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range)
    fail(std::string("the ") + what + " " + shown(token) + " is not a finite number");
  if (error != std::errc() || end != digits.data() + digits.size())
    fail(std::string("the ") + what + " " + shown(token) + " is not a number");
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
    fail(std::string("the ") + what + " " + shown(token) + " is not a finite number");
  return static_cast<float>(value);
}

int ObjReader::index(std::string_view token, std::size_t size, FarthestIndex &farthest, const char *what) const {
  long long value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error == std::errc::result_out_of_range || (error == std::errc() && end == token.data() + token.size() &&
                                                  (value > INT_MAX || value < -static_cast<long long>(INT_MAX))))
    fail(std::string("the ") + what + " index " + shown(token) + " is out of range");
  if (error != std::errc() || end != token.data() + token.size() || token.empty())
    fail(std::string("the ") + what + " index " + shown(token) + " is not a whole number");
  if (value == 0)
    fail(std::string("a face names ") + what + " 0; indices count from 1, or from -1 backwards");
  if (value < 0) {
    // Counted back from the last one listed so far.
    if (static_cast<unsigned long long>(-value) > size)
      fail(std::string("a face names ") + what + " " + std::to_string(value) + " of " + std::to_string(size));
    return static_cast<int>(static_cast<long long>(size) + value);
  }
  if (value > farthest.index) {
    farthest.index = value;
    farthest.line = line_;
  }
  return static_cast<int>(value - 1);
}

void ObjReader::face(const std::vector<std::string_view> &tokens) {
  const std::size_t count = tokens.size() - 1;
  if (count > maxObjCorners)
    fail("a face has more than " + std::to_string(maxObjCorners) + " corners");
  std::vector<Corner> &polygon = polygon_;
  polygon.clear();
  for (std::size_t i = 1; i <= count; ++i) {
    // v, v/t, v//n or v/t/n.
    std::string_view rest = tokens[i];
    std::string_view part[3];
    int parts = 0;
    for (; parts < 3; ++parts) {
      const std::size_t slash = rest.find('/');
      part[parts] = rest.substr(0, slash);
      if (slash == std::string_view::npos) {
        ++parts;
        break;
      }
      rest.remove_prefix(slash + 1);
      if (parts == 2)
        fail("the corner " + shown(tokens[i]) + " has more than three parts");
    }
    Corner corner;
    corner.vertex = index(part[0], data_.vertices.size(), farthestVertex_, "vertex");
    corner.uv = parts > 1 && !part[1].empty() ? index(part[1], data_.uvs.size(), farthestUV_, "texture coordinate") : -1;
    corner.normal = parts > 2 && !part[2].empty() ? index(part[2], data_.normals.size(), farthestNormal_, "normal") : -1;
    if (parts > 2 && part[2].empty())
      fail("the corner " + shown(tokens[i]) + " ends in \"/\"");
    allUVs_ = allUVs_ && corner.uv >= 0;
    allNormals_ = allNormals_ && corner.normal >= 0;
    polygon.push_back(corner);
  }
  if (!allUVs_ && data_.uvFaces.capacity() > 0)
    data_.uvFaces = {};
  if (!allNormals_ && data_.normalFaces.capacity() > 0)
    data_.normalFaces = {};
  // Faces of fewer than three corners are no faces.
  if (count < 3)
    return;
  if (data_.faces.size() + count - 2 > maxTriangles)
    fail("more than " + std::to_string(maxTriangles) + " triangles");
  for (std::size_t k = 1; k + 1 < count; ++k) {
    const Corner &a = polygon[0], &b = polygon[k], &c = polygon[k + 1];
    data_.faces.push_back({a.vertex, b.vertex, c.vertex});
    if (allUVs_)
      data_.uvFaces.push_back({a.uv, b.uv, c.uv});
    if (allNormals_)
      data_.normalFaces.push_back({a.normal, b.normal, c.normal});
    data_.smoothing.push_back(group_);
  }
}

void ObjReader::smoothingGroup(const std::vector<std::string_view> &tokens) {
  if (tokens.size() != 2)
    fail("expected a smoothing group number or \"off\" after \"s\"");
  if (tokens[1] == "off") {
    group_ = 0;
    return;
  }
  unsigned long long group = 0;
  const auto [end, error] = std::from_chars(tokens[1].data(), tokens[1].data() + tokens[1].size(), group);
  if (error != std::errc() || end != tokens[1].data() + tokens[1].size())
    fail("expected a smoothing group number or \"off\", got " + shown(tokens[1]));
  // "s" numbers groups; a host face keeps its groups as bits.
  group_ = group == 0 ? 0 : DWORD(1) << ((group - 1) % 32);
}

void ObjReader::checkFarthest(const FarthestIndex &farthest, std::size_t size, const char *what) {
  if (static_cast<unsigned long long>(farthest.index) <= size)
    return;
  line_ = farthest.line;
  fail(std::string("a face names ") + what + " " + std::to_string(farthest.index) + " of " + std::to_string(size));
}

} // namespace

MeshData parseObj(const std::string &text, const std::string &origin) { return ObjReader(origin).read(text); }
