#include "host/kelo/objfile.h"

#include "host/kelo/programerror.h"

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

  void statement(const std::vector<std::string_view> &tokens);
  // Appends the values of a "v", "vt" or "vn" statement: between least and most numbers, the
  // first count of them kept (missing ones as 0).
  void coordinates(const std::vector<std::string_view> &tokens, std::size_t least, std::size_t most,
                   std::size_t count, std::vector<float> &values, const char *what);
  float number(std::string_view token, const char *what) const;
  // The index from 0 of a corner's reference into an array of size elements so far.
  int index(std::string_view token, std::size_t size, FarthestIndex &farthest, const char *what) const;
  void face(const std::vector<std::string_view> &tokens);
  void smoothingGroup(const std::vector<std::string_view> &tokens);
  void checkFarthest(const FarthestIndex &farthest, std::size_t size, const char *what);

  const std::string &origin_;
  std::size_t line_ = 0;
  std::vector<float> vertices_, uvs_, normals_;
  std::vector<Corner> corners_;
  // The corners of the face being read; one buffer for every face.
  std::vector<Corner> polygon_;
  std::vector<DWORD> smoothing_;
  DWORD group_ = 0;
  bool allUVs_ = true, allNormals_ = true;
  FarthestIndex farthestVertex_, farthestUV_, farthestNormal_;
};

// The tokens of a line into tokens (one buffer for every line of a file), at most limit of
// them: a statement with more is refused by its count.
void splitTokens(std::string_view line, std::size_t limit, std::vector<std::string_view> &tokens) {
  tokens.clear();
  std::size_t i = 0;
  while (i < line.size() && tokens.size() < limit) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\v' ||
                               line[i] == '\f'))
      ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\v' &&
           line[i] != '\f')
      ++i;
    if (i > start)
      tokens.push_back(line.substr(start, i - start));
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
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    ++line_;
    std::string_view line = text.substr(start, end - start);
    line = line.substr(0, line.find('#'));
    splitTokens(line, maxObjCorners + 2, tokens);
    if (!tokens.empty())
      statement(tokens);
    start = end + 1;
  }
  checkFarthest(farthestVertex_, vertices_.size() / 3, "vertex");
  checkFarthest(farthestUV_, uvs_.size() / 2, "texture coordinate");
  checkFarthest(farthestNormal_, normals_.size() / 3, "normal");
  if (corners_.empty())
    throw InputError(origin_ + ": the file has no faces");

  MeshData data;
  for (std::size_t v = 0; v < vertices_.size(); v += 3)
    data.vertices.emplace_back(vertices_[v], vertices_[v + 1], vertices_[v + 2]);
  if (allUVs_)
    for (std::size_t t = 0; t < uvs_.size(); t += 2)
      data.uvs.emplace_back(uvs_[t], uvs_[t + 1], 0.0f);
  if (allNormals_)
    for (std::size_t n = 0; n < normals_.size(); n += 3)
      data.normals.emplace_back(normals_[n], normals_[n + 1], normals_[n + 2]);
  data.smoothing = std::move(smoothing_);
  for (std::size_t c = 0; c < corners_.size(); c += 3) {
    const Corner *k = &corners_[c];
    data.faces.push_back({k[0].vertex, k[1].vertex, k[2].vertex});
    if (!data.uvs.empty())
      data.uvFaces.push_back({k[0].uv, k[1].uv, k[2].uv});
    if (!data.normals.empty())
      data.normalFaces.push_back({k[0].normal, k[1].normal, k[2].normal});
  }
  return data;
}

void ObjReader::statement(const std::vector<std::string_view> &tokens) {
  const std::string_view keyword = tokens[0];
  if (keyword == "v")
    coordinates(tokens, 3, 7, 3, vertices_, "vertex coordinate");
  else if (keyword == "vt")
    coordinates(tokens, 1, 3, 2, uvs_, "texture coordinate");
  else if (keyword == "vn")
    coordinates(tokens, 3, 3, 3, normals_, "normal coordinate");
  else if (keyword == "f")
    face(tokens);
  else if (keyword == "s")
    smoothingGroup(tokens);
  // Objects, groups, materials, lines, points and curves do not change the mesh.
}

void ObjReader::coordinates(const std::vector<std::string_view> &tokens, std::size_t least, std::size_t most,
                            std::size_t count, std::vector<float> &values, const char *what) {
  const std::size_t given = tokens.size() - 1;
  if (given < least || given > most)
    fail("expected " + std::to_string(least) + (least == most ? "" : " to " + std::to_string(most)) + " numbers after \"" +
         std::string(tokens[0]) + "\", got " + std::to_string(given));
  for (std::size_t i = 1; i <= given; ++i) {
    const float value = number(tokens[i], what);
    if (i <= count)
      values.push_back(value);
  }
  for (std::size_t i = given; i < count; ++i)
    values.push_back(0.0f);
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
    corner.vertex = index(part[0], vertices_.size() / 3, farthestVertex_, "vertex");
    corner.uv = parts > 1 && !part[1].empty() ? index(part[1], uvs_.size() / 2, farthestUV_, "texture coordinate") : -1;
    corner.normal = parts > 2 && !part[2].empty() ? index(part[2], normals_.size() / 3, farthestNormal_, "normal") : -1;
    if (parts > 2 && part[2].empty())
      fail("the corner " + shown(tokens[i]) + " ends in \"/\"");
    allUVs_ = allUVs_ && corner.uv >= 0;
    allNormals_ = allNormals_ && corner.normal >= 0;
    polygon.push_back(corner);
  }
  // Faces of fewer than three corners are no faces.
  if (count < 3)
    return;
  if (smoothing_.size() + count - 2 > maxTriangles)
    fail("more than " + std::to_string(maxTriangles) + " triangles");
  for (std::size_t k = 1; k + 1 < count; ++k) {
    corners_.push_back(polygon[0]);
    corners_.push_back(polygon[k]);
    corners_.push_back(polygon[k + 1]);
    smoothing_.push_back(group_);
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
