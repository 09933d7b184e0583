// The OBJ text of a wavy square grid, made by the benchmarks that read or render a large mesh so
// that no such file is kept in the repository.
#pragma once

#include <string>

// A grid of cells x cells squares, two triangles each, 200 units across in x and y around the
// origin, its height a gentle wave up to 10; no texture coordinates, normals or groups.
std::string wavyGridObj(int cells);
