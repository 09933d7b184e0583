/*
 * Builds a wavy height field, its vertices first and row by row, then two triangles per quad whose
 * smoothing group follows the quadrant.
 */
#include "smoothinggrid.h"

#include <cmath>

Mesh smoothingGrid() {
  constexpr int side = 708;
  Mesh m;
  m.setNumVerts((side + 1) * (side + 1));
  for (int j = 0; j <= side; ++j)
    for (int i = 0; i <= side; ++i)
      m.setVert(j * (side + 1) + i, Point3(static_cast<float>(i), static_cast<float>(j), std::sin(0.1f * i) * std::cos(0.13f * j)));
  m.setNumFaces(2 * side * side);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const int v = j * (side + 1) + i, f = 2 * (j * side + i);
      // The halves of i and j pick bits 0 to 3: i = 400, j = 100 gives 1u << 1.
      const DWORD group = 1u << ((i * 2 / side) + 2 * (j * 2 / side));
      m.faces[f].setVerts(v, v + 1, v + side + 2);
      m.faces[f + 1].setVerts(v, v + side + 2, v + side + 1);
      m.faces[f].setSmGroup(f % 128 == 0 ? group | (group << 1) : group);
      m.faces[f + 1].setSmGroup(group);
    }
  return m;
}
