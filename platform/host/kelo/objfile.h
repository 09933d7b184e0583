// Wavefront OBJ meshes for scene descriptions, read with tinyobjloader.
#pragma once

#include "host/kelo/meshdata.h"

#include <string>

// The mesh of OBJ text: every object and group in one mesh, polygons fanned into triangles from
// their first corner, texture coordinates and normals when every corner has them, and each "s"
// group as its own smoothing-group bit. Materials are not read, nor any file the text names.
// Throws InputError naming origin for text that does not parse, corners that name vertices,
// coordinates or normals the file lacks, and coordinates that are not finite.
MeshData parseObj(const std::string &text, const std::string &origin);
