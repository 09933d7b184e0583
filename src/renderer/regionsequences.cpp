#include "renderer/regionsequences.h"

#include <cstring>
#include <utility>
#include <vector>

using KUtils::SequenceRegion;

namespace {

struct Point {
  float x, y;
};

Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

Point midpoint(Point a, Point b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

float cross(Point u, Point v) { return u.x * v.y - u.y * v.x; }

// Points on an edge are inside, so a cell on a split line goes to the first part.
bool insideTriangle(Point p, Point a, Point b, Point c) {
  float d = cross(a - c, b - c);
  float s = cross(p - c, b - c);
  float t = cross(a - c, p - c);
  if (d < 0.0f) {
    d = -d;
    s = -s;
    t = -t;
  }
  return s >= 0.0f && s <= d && t >= 0.0f && s + t <= d;
}

// Moves the records lo .. hi whose top-left corner lies inside the triangle to the front, by
// swapping each outside record with the last unsorted one; the resulting order is part of the
// bucket order. Returns the index after the inside part.
int partition(SequenceRegion* records, int lo, int hi, Point a, Point b, Point c) {
  int i = lo, last = hi;
  while (i <= last) {
    const SequenceRegion& r = records[i];
    if (insideTriangle({static_cast<float>(r.x0), static_cast<float>(r.y0)}, a, b, c)) {
      i++;
    } else {
      std::swap(records[i], records[last]);
      last--;
    }
  }
  return i;
}

// Orders the records lo .. hi inside the right isosceles triangle with hypotenuse a-b and right
// angle at c: first its half (a, c, m), then its half (c, b, m), each halved again the same way.
void orderByHalving(SequenceRegion* records, int lo, int hi, Point a, Point b, Point c) {
  while (hi - lo >= 1) {
    Point m = midpoint(a, b);
    int split = partition(records, lo, hi, a, c, m);
    if (split == lo || split > hi) return;
    orderByHalving(records, lo, split - 1, a, c, m);
    lo = split;
    a = c;
    c = m;
  }
}

// One step of the Hilbert curve: the offset from a cell to the next.
struct Move {
  signed char dx, dy;
};

// The Hilbert curve over a square grid of size cells a side, as the move out of every cell; the
// walk from (0, 0) leaves the grid from its top-right cell.
class HilbertMoves {
public:
  // size is a power of two, at least 2.
  explicit HilbertMoves(int size) : size(size), moves(static_cast<size_t>(size) * size) {
    at(0, 0) = {0, 1};
    at(1, 0) = {1, 0};
    at(0, 1) = {1, 0};
    at(1, 1) = {0, -1};
    for (int n = 2; n < size; n *= 2) doubleFrom(n);
  }

  Move& at(int x, int y) { return moves[static_cast<size_t>(y) * size + x]; }

private:
  int size;
  std::vector<Move> moves;

  // Grows the curve of the top-left n x n block to 2n x 2n: copies below, a transposed copy in
  // its place and a turned copy to its right, then joins the top two by turning round the path
  // that starts next to the top-right cell.
  void doubleFrom(int n) {
    std::vector<Move> old(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) old[static_cast<size_t>(y) * n + x] = at(x, y);
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) {
        Move m = old[static_cast<size_t>(y) * n + x];
        at(x, y + n) = m;
        at(x + n, y + n) = m;
        Move turned{static_cast<signed char>(-m.dy), m.dx};
        at(2 * n - 1 - y, x) = turned;
        at(y, x) = {static_cast<signed char>(-turned.dx), turned.dy};
      }
    Move corner = at(2 * n - 1, 0);
    int px = 2 * n - 1 + corner.dx, py = corner.dy;
    if (!insideTop(px, py, n)) return;
    reversePath(px, py, n);
    at(px, py) = reversed(corner);
    at(2 * n - 1, 0) = {1, 0};
  }

  // Within the top half of the 2n x 2n grid.
  static bool insideTop(int x, int y, int n) { return x >= 0 && x < 2 * n && y >= 0 && y < n; }

  // Turns round the path that starts at (x, y) and runs through the top half: every cell after
  // the first, and the cell in the bottom half where the path leaves the top, takes the reverse
  // of the move that led into it. Walked rather than recursed, as the path spans up to n^2 cells.
  void reversePath(int x, int y, int n) {
    struct Step {
      int x, y;
      Move move;
    };
    std::vector<Step> path{{x, y, at(x, y)}};
    for (size_t limit = static_cast<size_t>(2 * n) * n; path.size() <= limit;) {
      const Step& last = path.back();
      int nx = last.x + last.move.dx, ny = last.y + last.move.dy;
      if (!insideTop(nx, ny, n)) {
        if (nx >= 0 && nx < 2 * n && ny >= 0 && ny < 2 * n) at(nx, ny) = reversed(last.move);
        break;
      }
      path.push_back({nx, ny, at(nx, ny)});
    }
    for (size_t k = 0; k + 1 < path.size(); k++) at(path[k + 1].x, path[k + 1].y) = reversed(path[k].move);
  }

  static Move reversed(Move m) { return {static_cast<signed char>(-m.dx), static_cast<signed char>(-m.dy)}; }
};

}  // namespace

int GridRegionSequence::init(int newOriginX, int newOriginY, int newWidth, int newHeight, int a, int b,
                             int meaning) {
  originX = newOriginX;
  originY = newOriginY;
  width = newWidth;
  height = newHeight;
  if (regions) {
    regions.reset();
    current = 0;
  }
  count = columns = rows = 0;
  if (meaning == 0) {
    cellWidth = a;
    cellHeight = b;
    columns = (width + a - 1) / a;
    rows = (height + b - 1) / b;
  } else if (meaning == 1) {
    columns = a;
    rows = b;
    cellWidth = width / a;
    cellHeight = height / b;
  } else {
    return -1;
  }
  count = columns * rows;
  regions = std::make_unique<SequenceRegion[]>(count);
  return 0;
}

int GridRegionSequence::freeRegions() {
  if (!regions) return -1;
  regions.reset();
  count = 0;
  return 0;
}

int GridRegionSequence::getName(char* buffer, int length) {
  if (length > 0) strncpy(buffer, name(), static_cast<size_t>(length));
  return 0;
}

int GridRegionSequence::reset(int newReverse) {
  for (int i = 0; i < count; i++) regions[i].taken = 0;
  reverse = newReverse;
  current = reverse ? count - 1 : 0;
  return 0;
}

SequenceRegion* GridRegionSequence::nextNearest(int* index) {
  int nearest = -1;
  double bound = 1e10;
  for (int i = count - 1; i >= 0; i--) {
    const SequenceRegion& r = regions[i];
    if (r.taken) continue;
    double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    double distance = cx * cx + cy * cy;
    if (distance < bound) {
      bound = distance;
      nearest = i;
    }
  }
  *index = nearest;
  if (nearest < 0) return nullptr;
  regions[nearest].taken = 1;
  return &regions[nearest];
}

SequenceRegion* GridRegionSequence::next(int, int* index) {
  int step = reverse ? -1 : 1;
  while (current >= 0 && current < count && regions[current].taken) current += step;
  if (current < 0 || current >= count) {
    *index = -1;
    return nullptr;
  }
  regions[current].taken = 1;
  *index = current;
  return &regions[current];
}

SequenceRegion* GridRegionSequence::findKey(int key, int* index, int after) {
  for (int i = after < 0 ? 0 : after + 1; i < count; i++)
    if (regions[i].key == key) {
      *index = i;
      return &regions[i];
    }
  *index = -1;
  return nullptr;
}

SequenceRegion* GridRegionSequence::getRegion(int index) {
  return index >= 0 && index < count ? &regions[index] : nullptr;
}

void GridRegionSequence::setCell(int index, int column, int row) {
  SequenceRegion& r = regions[index];
  r.x0 = originX + column * cellWidth;
  r.y0 = originY + row * cellHeight;
  bool lastColumn = column == columns - 1 || column * cellWidth + cellWidth > width;
  bool lastRow = row == rows - 1 || row * cellHeight + cellHeight > height;
  r.width = lastColumn ? width - column * cellWidth : cellWidth;
  r.height = lastRow ? height - row * cellHeight : cellHeight;
  r.x1 = r.x0 + r.width;
  r.y1 = r.y0 + r.height;
  r.taken = 0;
  r.key = 0;
}

void GridRegionSequence::fillRowByRow() {
  for (int i = 0; i < count; i++) setCell(i, i % columns, i / columns);
}

int TopBottomSequence::build() {
  fillRowByRow();
  return 0;
}

int LeftRightSequence::build() {
  for (int i = 0; i < count; i++) setCell(i, i / rows, i % rows);
  return 0;
}

int CheckerSequence::build() {
  int i = 0;
  for (int parity = 0; parity < 2; parity++)
    for (int row = 0; row < rows; row++)
      for (int column = 0; column < columns; column++)
        if ((column + row) % 2 == parity) setCell(i++, column, row);
  return 0;
}

int SpiralSequence::build() {
  if (count == 0) return 0;
  int column = (columns - 1) / 2, row = (rows - 1) / 2;
  int left = column, right = column, top = row, bottom = row;
  int dx = 0, dy = 1;
  for (int i = 0;; i++) {
    setCell(i, column, row);
    if (i == count - 1) break;
    // Turn on passing a bound, widening it by one; cells beyond the grid are walked but not
    // listed, so the spiral grows past the shorter sides until it has covered the longer ones.
    do {
      if (column > right) {
        right++;
        dx = 0;
        dy = -1;
      } else if (row > bottom) {
        bottom++;
        dx = 1;
        dy = 0;
      } else if (column < left) {
        left--;
        dx = 0;
        dy = 1;
      } else if (row < top) {
        top--;
        dx = -1;
        dy = 0;
      }
      column += dx;
      row += dy;
    } while (column < 0 || column >= columns || row < 0 || row >= rows);
  }
  return 0;
}

int TriangulationSequence::build() {
  fillRowByRow();
  if (count == 0) return 0;
  float l = static_cast<float>(originX), t = static_cast<float>(originY);
  float r = static_cast<float>(originX + width), b = static_cast<float>(originY + height);
  Point lt{l, t}, lb{l, b}, rb{r, b}, rt{r, t};
  SequenceRegion* records = regions.get();
  int lowerCount = partition(records, 0, count - 1, lt, lb, rb);
  if (lowerCount > 1) {
    Point m = midpoint(lt, rb);
    int split = partition(records, 0, lowerCount - 1, lt, lb, m);
    if (split > 0 && split < lowerCount) {
      orderByHalving(records, 0, split - 1, lt, lb, m);
      orderByHalving(records, split, lowerCount - 1, lb, rb, m);
    }
  }
  orderByHalving(records, lowerCount, count - 1, rb, lt, rt);
  return 0;
}

int HilbertSequence::build() {
  int side = 1;
  while (side < columns || side < rows) side *= 2;
  int size = 2 * side;
  HilbertMoves moves(size);
  int i = 0, x = 0, y = 0;
  for (long steps = 0; steps < static_cast<long>(size) * size && i < count; steps++) {
    if (x < columns && y < rows) setCell(i++, x, y);
    Move m = moves.at(x, y);
    x += m.dx;
    y += m.dy;
    if (x < 0 || x >= size || y < 0 || y >= size) break;
  }
  return 0;
}
