/*
 * Writes the grid as OBJ text in memory: the vertex lines row by row, then two face lines per cell
 * that refer to them by number.
 */
#include "wavygridobj.h"

#include <cmath>
#include <cstdio>

std::string wavyGridObj(int cells) {
  std::string text;
  const int side = cells + 1;
  text.reserve(static_cast<size_t>(side) * side * 32 + static_cast<size_t>(cells) * cells * 2 * 24);
  char line[96];
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) {
      const double x = 200.0 * i / cells - 100.0, y = 200.0 * j / cells - 100.0;
      const double z = 10.0 * std::sin(x * 0.07) * std::cos(y * 0.05);
      text.append(line, static_cast<size_t>(std::snprintf(line, sizeof line, "v %.6g %.6g %.6g\n", x, y, z)));
    }
  for (int j = 0; j < cells; j++)
    for (int i = 0; i < cells; i++) {
      // OBJ counts vertices from 1, hence the + 1: with cells = 2, i = j = 1 gives a = 5 and d =
      // 9.
      const int a = j * side + i + 1, b = a + 1, c = a + side, d = c + 1;
      text.append(line, static_cast<size_t>(std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c)));
    }
  return text;
}
