// Wavefront OBJ meshes for scene descriptions.
#pragma once

#include "host/kelo/meshdata.h"

#include <cstddef>
#include <string>
#include <string_view>

// The most corners one OBJ polygon may have.
constexpr std::size_t maxObjCorners = 65536;

// The mesh of OBJ text: every object and group in one mesh, polygons of up to maxObjCorners
// corners fanned into triangles from their first corner, texture coordinates and normals when
// every corner has them, and each "s" group as its own smoothing-group bit. Materials are not
// read, nor any file the text names; statements the mesh does not use are skipped. Throws
// InputError naming origin and the line for a number that is not finite or not a number, an
// index that is zero or out of range, a polygon with too many corners, and corners that name
// vertices, coordinates or normals the file lacks.
MeshData parseObj(std::string_view text, const std::string &origin);
// The same, read as runs of lines, several at once on the host's processors; the mesh and the
// errors are those of reading the lines one by one.
MeshData parseObj(std::string_view text, const std::string &origin, std::size_t runs);
