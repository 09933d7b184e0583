#include "host/kelo/objfile.h"

#include "host/hostthreads.h"
#include "host/kelo/programerror.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t maxTriangles = 50000000;
// Below this many bytes per thread a thread costs more than it saves.
constexpr std::size_t minBytesPerThread = std::size_t(1) << 20;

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

enum { vertexArray, uvArray, normalArray, arrayCount };

// What a run of whole lines holds, counted before it is read: its lines, the statements that
// add one element each, the triangles of its faces and its last "s" statement. Exact for lines
// that read without error.
struct Census {
  std::size_t lines = 0;
  std::size_t elements[arrayCount] = {0, 0, 0};
  std::size_t triangles = 0;
  std::vector<std::string_view> lastGroup;
};

// Where a run of lines starts: the lines and elements before it, and the smoothing group then.
struct Start {
  std::size_t line = 0;
  std::size_t elements[arrayCount] = {0, 0, 0};
  std::size_t triangles = 0;
  DWORD group = 0;
};

[[noreturn]] void failAt(const std::string &origin, std::size_t line, const std::string &message) {
  throw InputError(origin + ": line " + std::to_string(line) + ": " + message);
}

// Reads a run of whole lines into arrays sized for the whole text, from where the run starts.
class ObjReader {
public:
  ObjReader(const std::string &origin, const Start &start, MeshData &data) : origin_(origin), at_(start), data_(data) {}

  void read(std::string_view text);
  bool allUVs() const { return allUVs_; }
  bool allNormals() const { return allNormals_; }
  const FarthestIndex &farthest(int array) const { return farthest_[array]; }
  // Where the lines after the run start.
  const Start &end() const { return at_; }

private:
  [[noreturn]] void fail(const std::string &message) const { failAt(origin_, at_.line, message); }

  void statement(std::string_view line);
  // Stores the values of a "v", "vt" or "vn" statement as the next element of array: between
  // least and most numbers, the first count of them kept (missing ones as 0).
  void coordinates(std::string_view keyword, std::string_view rest, std::size_t least, std::size_t most,
                   std::size_t count, int array, const char *what);
  float number(std::string_view token, const char *what) const;
  // The index from 0 of a corner's reference into an array of size elements so far.
  int index(std::string_view token, std::size_t size, FarthestIndex &farthest, const char *what) const;
  void face(const std::vector<std::string_view> &tokens);
  decltype(MeshData::vertices) &values(int array) {
    return array == vertexArray ? data_.vertices : array == uvArray ? data_.uvs : data_.normals;
  }

  const std::string &origin_;
  Start at_;
  MeshData &data_;
  // The tokens of the line and the corners of the face being read; one buffer each for every line.
  std::vector<std::string_view> tokens_;
  std::vector<Corner> polygon_;
  // Texture coordinates and normals are dropped at the end unless every corner had them.
  bool allUVs_ = true, allNormals_ = true;
  FarthestIndex farthest_[arrayCount];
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

// The number of tokens of a line, at most limit.
std::size_t countTokens(std::string_view line, std::size_t limit) {
  std::size_t count = 0;
  while (count < limit && !nextToken(line).empty())
    ++count;
  return count;
}

// Calls statement(line) for each line of text without its comment; the last line need not end
// in a newline.
template <class Statement>
void forEachLine(std::string_view text, Statement &&statement) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view line = text.substr(start, end - start);
    statement(line.substr(0, line.find('#')));
    start = end + 1;
  }
}

// A token as shown in messages: cut when long, bytes outside printable ASCII as '?'.
std::string shown(std::string_view token) {
  std::string text;
  for (char c : token.substr(0, 40))
    text += (c >= ' ' && c <= '~') ? c : '?';
  return "\"" + text + (token.size() > 40 ? "...\"" : "\"");
}

// The group bits of an "s" statement's tokens; false when they name none.
bool smoothingGroup(const std::vector<std::string_view> &tokens, DWORD &bits) {
  if (tokens.size() != 2)
    return false;
  if (tokens[1] == "off") {
    bits = 0;
    return true;
  }
  unsigned long long group = 0;
  const auto [end, error] = std::from_chars(tokens[1].data(), tokens[1].data() + tokens[1].size(), group);
  if (error != std::errc() || end != tokens[1].data() + tokens[1].size())
    return false;
  // "s" numbers groups; a host face keeps its groups as bits.
  bits = group == 0 ? 0 : DWORD(1) << ((group - 1) % 32);
  return true;
}

Census census(std::string_view text) {
  Census counted;
  forEachLine(text, [&](std::string_view line) {
    ++counted.lines;
    std::string_view rest = line;
    const std::string_view keyword = nextToken(rest);
    if (keyword == "v")
      ++counted.elements[vertexArray];
    else if (keyword == "vt")
      ++counted.elements[uvArray];
    else if (keyword == "vn")
      ++counted.elements[normalArray];
    else if (keyword == "f") {
      const std::size_t tokens = countTokens(line, maxObjCorners + 2);
      counted.triangles += tokens > 3 ? tokens - 3 : 0;
    } else if (keyword == "s")
      splitTokens(line, 3, counted.lastGroup);
  });
  return counted;
}

void ObjReader::read(std::string_view text) {
  forEachLine(text, [&](std::string_view line) {
    ++at_.line;
    statement(line);
  });
}

void ObjReader::statement(std::string_view line) {
  std::string_view rest = line;
  const std::string_view keyword = nextToken(rest);
  if (keyword == "v")
    coordinates(keyword, rest, 3, 7, 3, vertexArray, "vertex coordinate");
  else if (keyword == "vt")
    coordinates(keyword, rest, 1, 3, 2, uvArray, "texture coordinate");
  else if (keyword == "vn")
    coordinates(keyword, rest, 3, 3, 3, normalArray, "normal coordinate");
  else if (keyword == "f" || keyword == "s") {
    splitTokens(line, maxObjCorners + 2, tokens_);
    if (keyword == "f")
      face(tokens_);
    else if (!smoothingGroup(tokens_, at_.group))
      fail(tokens_.size() == 2 ? "expected a smoothing group number or \"off\", got " + shown(tokens_[1])
                               : "expected a smoothing group number or \"off\" after \"s\"");
  }
  // Objects, groups, materials, lines, points and curves do not change the mesh.
}

void ObjReader::coordinates(std::string_view keyword, std::string_view rest, std::size_t least, std::size_t most,
                            std::size_t count, int array, const char *what) {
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
  values(array).at(at_.elements[array]++) = Point3(value[0], value[1], value[2]);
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
    farthest.line = at_.line;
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
    corner.vertex = index(part[0], at_.elements[vertexArray], farthest_[vertexArray], "vertex");
    corner.uv = parts > 1 && !part[1].empty()
                    ? index(part[1], at_.elements[uvArray], farthest_[uvArray], "texture coordinate")
                    : -1;
    corner.normal = parts > 2 && !part[2].empty()
                        ? index(part[2], at_.elements[normalArray], farthest_[normalArray], "normal")
                        : -1;
    if (parts > 2 && part[2].empty())
      fail("the corner " + shown(tokens[i]) + " ends in \"/\"");
    allUVs_ = allUVs_ && corner.uv >= 0;
    allNormals_ = allNormals_ && corner.normal >= 0;
    polygon.push_back(corner);
  }
  // Faces of fewer than three corners are no faces.
  if (count < 3)
    return;
  if (at_.triangles + count - 2 > maxTriangles)
    fail("more than " + std::to_string(maxTriangles) + " triangles");
  // A file that names coordinates or normals it lacks is refused at the end; their faces are
  // not kept meanwhile.
  const bool keepUVs = allUVs_ && !data_.uvFaces.empty(), keepNormals = allNormals_ && !data_.normalFaces.empty();
  for (std::size_t k = 1; k + 1 < count; ++k) {
    const Corner &a = polygon[0], &b = polygon[k], &c = polygon[k + 1];
    const std::size_t t = at_.triangles++;
    data_.faces.at(t) = {a.vertex, b.vertex, c.vertex};
    if (keepUVs)
      data_.uvFaces.at(t) = {a.uv, b.uv, c.uv};
    if (keepNormals)
      data_.normalFaces.at(t) = {a.normal, b.normal, c.normal};
    data_.smoothing.at(t) = at_.group;
  }
}

// Where each of count runs of text starts: at a line's start, no earlier than its even share.
std::vector<std::size_t> runStarts(std::string_view text, std::size_t count) {
  std::vector<std::size_t> starts(count + 1, text.size());
  starts[0] = 0;
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t from = std::max(hostthreads::rangeStart(i, count, text.size()), starts[i - 1]);
    const std::size_t newline = text.find('\n', from);
    starts[i] = newline == std::string_view::npos ? text.size() : newline + 1;
  }
  return starts;
}

void checkFarthest(const std::string &origin, const FarthestIndex &farthest, std::size_t size, const char *what) {
  if (static_cast<unsigned long long>(farthest.index) > size)
    failAt(origin, farthest.line, std::string("a face names ") + what + " " + std::to_string(farthest.index) + " of " +
                                      std::to_string(size));
}

} // namespace

MeshData parseObj(std::string_view text, const std::string &origin, std::size_t runs) {
  runs = std::max<std::size_t>(runs, 1);
  const std::vector<std::size_t> starts = runStarts(text, runs);
  auto runText = [&](std::size_t run) { return text.substr(starts[run], starts[run + 1] - starts[run]); };

  // Counted first, so that each run knows where it starts and writes its elements in place.
  std::vector<Census> counts(runs);
  hostthreads::runTasks(runs, [&](std::size_t run) { counts[run] = census(runText(run)); });
  std::vector<Start> runStart(runs);
  for (std::size_t run = 1; run < runs; ++run) {
    const Start &before = runStart[run - 1];
    const Census &counted = counts[run - 1];
    Start &start = runStart[run];
    start.line = before.line + counted.lines;
    for (int array = 0; array < arrayCount; ++array)
      start.elements[array] = before.elements[array] + counted.elements[array];
    start.triangles = before.triangles + counted.triangles;
    // A statement that names no group fails where it is read.
    start.group = before.group;
    if (!counted.lastGroup.empty() && !smoothingGroup(counted.lastGroup, start.group))
      start.group = 0;
  }
  const Start &last = runStart[runs - 1];
  // No more than a file may have; the run that reaches the limit refuses the face beyond it.
  const std::size_t triangles = std::min(last.triangles + counts[runs - 1].triangles, maxTriangles);
  MeshData data;
  data.vertices.resize(last.elements[vertexArray] + counts[runs - 1].elements[vertexArray]);
  data.uvs.resize(last.elements[uvArray] + counts[runs - 1].elements[uvArray]);
  data.normals.resize(last.elements[normalArray] + counts[runs - 1].elements[normalArray]);
  data.faces.resize(triangles);
  data.smoothing.resize(triangles);
  if (!data.uvs.empty())
    data.uvFaces.resize(triangles);
  if (!data.normals.empty())
    data.normalFaces.resize(triangles);

  // The first run that fails has the error of reading the lines one by one: the runs before it
  // read as counted, so it starts where a single reader would be.
  std::vector<ObjReader> readers;
  readers.reserve(runs);
  for (std::size_t run = 0; run < runs; ++run)
    readers.emplace_back(origin, runStart[run], data);
  hostthreads::runTasks(runs, [&](std::size_t run) {
    ObjReader &reader = readers[run];
    reader.read(runText(run));
    const Start &end = reader.end();
    const Start &next = run + 1 < runs ? runStart[run + 1] : Start{};
    if (run + 1 < runs && (end.elements[vertexArray] != next.elements[vertexArray] ||
                           end.elements[uvArray] != next.elements[uvArray] ||
                           end.elements[normalArray] != next.elements[normalArray] || end.triangles != next.triangles))
      throw std::logic_error("OBJ lines read otherwise than counted");
  });

  bool allUVs = true, allNormals = true;
  FarthestIndex farthest[arrayCount];
  for (const ObjReader &reader : readers) {
    allUVs = allUVs && reader.allUVs();
    allNormals = allNormals && reader.allNormals();
    for (int array = 0; array < arrayCount; ++array)
      if (reader.farthest(array).index > farthest[array].index)
        farthest[array] = reader.farthest(array);
  }
  checkFarthest(origin, farthest[vertexArray], data.vertices.size(), "vertex");
  checkFarthest(origin, farthest[uvArray], data.uvs.size(), "texture coordinate");
  checkFarthest(origin, farthest[normalArray], data.normals.size(), "normal");
  if (data.faces.empty())
    throw InputError(origin + ": the file has no faces");
  if (!allUVs) {
    data.uvs = {};
    data.uvFaces = {};
  }
  if (!allNormals) {
    data.normals = {};
    data.normalFaces = {};
  }
  return data;
}

MeshData parseObj(std::string_view text, const std::string &origin) {
  return parseObj(text, origin, hostthreads::rangeCount(text.size(), minBytesPerThread));
}
