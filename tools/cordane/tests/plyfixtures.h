// PLY files made in the tests: a mesh written in any of the three formats with chosen property
// types and names, and meshes of known shape.
#pragma once

#include "cordane/plyproperty.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PlyFixture {
  std::vector<std::array<float, 3>> vertices;
  // One per vertex, or none.
  std::vector<std::array<int, 3>> colors;
  std::vector<std::vector<int32_t>> faces;
};

struct PlyLayout {
  const char* coordinateType = "float";
  // "red" or "diffuse_red" and so on; both when set to "both" (the diffuse ones after, holding
  // the colour plus one).
  const char* colorNames = "red";
  const char* countType = "uchar";
  const char* indexType = "int";
  // Lines put after the format line, each ending in "\n".
  std::string extraHeader;
};

// The file's bytes.
std::string plyFile(const PlyFixture& mesh, PlyFormat format, const PlyLayout& layout = {});
// A triangle strip of faceCount faces over faceCount + 2 vertices along x.
PlyFixture stripMesh(int faceCount);
// n x n quads of two triangles each in the xy plane.
PlyFixture gridMesh(int n);

// A fresh path in the test's temporary folder.
std::string plyTempPath(const std::string& name);
// Writes the bytes to a fresh path and returns it.
std::string writePlyFile(const std::string& name, const std::string& bytes);
