/*
 * Builds PLY test files. plyFile writes a header whose property lines follow the layout, then
 * passes each number of the body through put, which encodes it by the same type names, so header
 * and body agree. The mesh makers supply shapes whose coordinates and indices can be worked out by
 * hand, and writePlyFile stores the bytes under the path that plyTempPath builds.
 */
#include "plyfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

void put(std::string& out, PlyFormat format, const std::string& type, double value) {
  if (format == plyAscii) {
    std::ostringstream text;
    // Nine significant digits are enough for a float to read back unchanged.
    text.precision(9);
    text << value << ' ';
    out += text.str();
    return;
  }
  unsigned char bytes[8] = {};
  int size = 4;
  const PlyValueType kind = plyValueType(type);
  if (kind == plyFloat) {
    const float f = static_cast<float>(value);
    std::memcpy(bytes, &f, 4);
  } else if (kind == plyDouble) {
    std::memcpy(bytes, &value, 8);
    size = 8;
  } else {
    // The low bytes of the 64-bit integer are copied, which relies on a little-endian host: -1 as
    // a 4-byte int gives four bytes of 0xff.
    const int64_t i = static_cast<int64_t>(value);
    size = plyValueSize(kind);
    std::memcpy(bytes, &i, size);
  }
  if (format == plyBinaryBigEndian) std::reverse(bytes, bytes + size);
  out.append(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

std::string plyFile(const PlyFixture& mesh, PlyFormat format, const PlyLayout& layout) {
  // Indexed by the PlyFormat value, so this order has to follow the enum's.
  const char* formats[] = {"ascii", "binary_big_endian", "binary_little_endian"};
  const std::string coordinate = layout.coordinateType;
  const std::string names = layout.colorNames;
  const bool plain = names == "red" || names == "both";
  const bool diffuse = names == "diffuse_red" || names == "both";
  std::string out = std::string("ply\nformat ") + formats[format] + " 1.0\n" + layout.extraHeader;
  out += "element vertex " + std::to_string(mesh.vertices.size()) + "\n";
  for (const char* axis : {"x", "y", "z"}) out += "property " + coordinate + " " + axis + "\n";
  if (!mesh.colors.empty()) {
    if (plain) out += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    if (diffuse) out += "property uchar diffuse_red\nproperty uchar diffuse_green\nproperty uchar diffuse_blue\n";
  }
  out += "element face " + std::to_string(mesh.faces.size()) + "\n";
  out += std::string("property list ") + layout.countType + " " + layout.indexType + " vertex_indices\n";
  out += "end_header\n";
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    for (float coordinate_value : mesh.vertices[v]) put(out, format, coordinate, coordinate_value);
    if (!mesh.colors.empty()) {
      if (plain)
        for (int c : mesh.colors[v]) put(out, format, "uchar", c);
      // With both sets written, 51 becomes 52 in the diffuse one, so a test can tell which set the
      // reader took.
      if (diffuse)
        for (int c : mesh.colors[v]) put(out, format, "uchar", names == "both" ? c + 1 : c);
    }
    if (format == plyAscii) out += "\n";
  }
  for (const std::vector<int32_t>& face : mesh.faces) {
    put(out, format, layout.countType, double(face.size()));
    for (int32_t index : face) put(out, format, layout.indexType, index);
    if (format == plyAscii) out += "\n";
  }
  return out;
}

PlyFixture stripMesh(int faceCount) {
  PlyFixture mesh;
  // x equals the vertex index, so a position read back tells which vertex it came from.
  for (int v = 0; v < faceCount + 2; ++v) mesh.vertices.push_back({float(v), float(v % 2), 0.5f});
  for (int f = 0; f < faceCount; ++f) mesh.faces.push_back({f, f + 1, f + 2});
  return mesh;
}

PlyFixture gridMesh(int n) {
  PlyFixture mesh;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) mesh.vertices.push_back({float(x), float(y), 0.25f * float((x * y) % 5)});
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // A row holds n + 1 vertices, so v + n + 1 lies one row up: for n = 3 the cell at (1, 1) has
      // v = 5 and faces 5 6 10 and 5 10 9.
      const int v = y * (n + 1) + x;
      mesh.faces.push_back({v, v + 1, v + n + 2});
      mesh.faces.push_back({v, v + n + 2, v + n + 1});
    }
  return mesh;
}

std::string plyTempPath(const std::string& name) { return ::testing::TempDir() + "cordane_tests_" + name; }

std::string writePlyFile(const std::string& name, const std::string& bytes) {
  const std::string path = plyTempPath(name);
  // Binary mode keeps line ends and binary values from being translated; the stream closes on
  // return, before the caller opens the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}
