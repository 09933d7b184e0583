#include "foundation/importancetree2d.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// A child whose probability is this or less is never entered.
constexpr double minProbability = 1e-12;

// Whether a region of cells is split across its columns (u) rather than its rows (v): the
// longer side is halved, the columns on ties.
bool splitsColumns(int x0, int y0, int x1, int y1) { return !(x1 - x0 < y1 - y0); }

// The cells a descent can still reach: columns x0..x1, rows y0..y1. Named fields rather than
// arrays indexed by the axis keep a descent's bookkeeping in registers.
struct CellRegion {
  int x0, y0, x1, y1;

  bool isLeaf() const { return x1 - x0 <= 1 && y1 - y0 <= 1; }
  // 0 for a split of the columns, 1 of the rows.
  int axis() const { return splitsColumns(x0, y0, x1, y1) ? 0 : 1; }
  // Keeps the first or second part of the split at the integer middle.
  void take(int axis, bool second) {
    int& low = axis == 0 ? x0 : y0;
    int& high = axis == 0 ? x1 : y1;
    int middle = (low + high) / 2;
    (second ? low : high) = middle;
  }
};

// Keeps a rescaled random number inside [0, 1) against rounding.
float belowOne(double r) { return float(std::min(std::max(r, 0.0), double(std::nextafter(1.0f, 0.0f)))); }

KUtils::Color leafColourOf(const ImportanceTree2D::Node* leaf) {
  return KUtils::Color(leaf->colour[0], leaf->colour[1], leaf->colour[2]);
}

}  // namespace

ImportanceTree2D::ImportanceTree2D(int nodeBlockSize) : nodes(nodeBlockSize) {}

ImportanceTree2D::Node* ImportanceTree2D::build(ColorCallback* colourCallback, int width, int height,
                                                int minEvalWidth, int minEvalHeight) {
  // The old tree's blocks and cell colours are reused: a rebuild touches no fresh memory.
  nodes.clear();
  root = nullptr;
  callback = colourCallback;
  this->width = std::max(width, 1);
  this->height = std::max(height, 1);
  evalWidth = std::max(minEvalWidth, this->width);
  evalHeight = std::max(minEvalHeight, this->height);
  fillCellColours();
  root = buildNode(0, 0, this->width, this->height);
  return root;
}

// Each leaf covers the evaluation points from floor to ceil of its cell's extent, both ends
// included, so neighbours share their border samples; the callback sees every point once, row
// by row, and each point raises the maxima of the cells it belongs to.
void ImportanceTree2D::fillCellColours() {
  // Per evaluation point along an axis, the first and last cell whose extent holds it.
  auto owners = [](int cells, int points) {
    std::vector<std::pair<int, int>> owner(static_cast<size_t>(points) + 1, {cells, -1});
    for (int i = 0; i < cells; i++) {
      int first = int(std::floor(double(i) * points / cells));
      int last = int(std::ceil(double(i + 1) * points / cells));
      for (int x = first; x <= last; x++) {
        owner[size_t(x)].first = std::min(owner[size_t(x)].first, i);
        owner[size_t(x)].second = std::max(owner[size_t(x)].second, i);
      }
    }
    return owner;
  };
  const std::vector<std::pair<int, int>> columns = owners(width, evalWidth);
  const std::vector<std::pair<int, int>> rows = owners(height, evalHeight);
  const float du = 1.0f / float(evalWidth);
  const float dv = 1.0f / float(evalHeight);
  cellColours.assign(size_t(width) * size_t(height) * 3, 0.0f);
  for (int y = 0; y <= evalHeight; y++) {
    auto [rowFirst, rowLast] = rows[size_t(y)];
    for (int x = 0; x <= evalWidth; x++) {
      KUtils::Color c(0.0f, 0.0f, 0.0f);
      callback->eval(c, float(x) * du, float(y) * dv, du, dv);
      auto [columnFirst, columnLast] = columns[size_t(x)];
      for (int cy = rowFirst; cy <= rowLast; cy++)
        for (int cx = columnFirst; cx <= columnLast; cx++) {
          float* colour = &cellColours[(size_t(cy) * size_t(width) + size_t(cx)) * 3];
          // Comparisons that fail for NaN, and the start at 0, keep negative and NaN samples out.
          colour[0] = c.r > colour[0] ? c.r : colour[0];
          colour[1] = c.g > colour[1] ? c.g : colour[1];
          colour[2] = c.b > colour[2] ? c.b : colour[2];
        }
    }
  }
}

ImportanceTree2D::Node* ImportanceTree2D::buildNode(int x0, int y0, int x1, int y1) {
  Node* node = nodes.newElement();
  if (x1 - x0 > 1 || y1 - y0 > 1) {
    bool columns = splitsColumns(x0, y0, x1, y1);
    int low = columns ? x0 : y0;
    int high = columns ? x1 : y1;
    int middle = (low + high) / 2;
    if (columns) {
      node->children[0] = buildNode(x0, y0, middle, y1);
      node->children[1] = buildNode(middle, y0, x1, y1);
    } else {
      node->children[0] = buildNode(x0, y0, x1, middle);
      node->children[1] = buildNode(x0, middle, x1, y1);
    }
    double w1 = node->children[0]->weight;
    double w2 = node->children[1]->weight;
    node->weight = w1 + w2;
    node->t = float(double(middle - low) / double(high - low));
    // Dark regions are drawn by area, so a black texture maps uniformly with ratio 1 on any side.
    node->p = (w1 < 0.001 && w2 < 0.001) ? node->t : float(w1 / (w1 + w2));
    return node;
  }
  const float* colour = &cellColours[(size_t(y0) * size_t(width) + size_t(x0)) * 3];
  for (int i = 0; i < 3; i++) node->colour[i] = colour[i];
  node->weight = std::max(std::max(colour[0], colour[1]), colour[2]);
  return node;
}

// Walks from the root to the leaf that choose(axis, p, t) leads to (true: the second child).
template <class Choose>
const ImportanceTree2D::Node* ImportanceTree2D::descend(Choose&& choose) const {
  CellRegion cells{0, 0, width, height};
  const Node* node = root;
  while (!cells.isLeaf()) {
    int axis = cells.axis();
    bool second = choose(axis, double(node->p), double(node->t));
    cells.take(axis, second);
    node = node->children[second ? 1 : 0];
  }
  return node;
}

KUtils::Vector ImportanceTree2D::sample(float r1, float r2, KUtils::Color* leafColour) const {
  // Per axis the output range, and the range [rLow, rHigh) of the random number that stands for
  // the current node's [0, 1): comparing r with a point of that range replaces rescaling r by a
  // division at every level. Each axis keeps its own variables (no array indexed by the axis),
  // so a level's work stays in registers.
  struct Axis {
    double r, low = 0.0, high = 1.0, rLow = 0.0, rHigh = 1.0;
  };
  Axis columns{r1}, rows{r2};
  double share = 1.0, probability = 1.0;
  auto step = [&](Axis& a, double p, double t) {
    double split = a.rLow + p * (a.rHigh - a.rLow);
    bool second = p <= minProbability || (a.r >= split && 1.0 - p > minProbability);
    share *= second ? 1.0 - t : t;
    probability *= second ? 1.0 - p : p;
    double at = a.low + t * (a.high - a.low);
    if (second) {
      a.rLow = split;
      a.low = at;
    } else {
      a.rHigh = split;
      a.high = at;
    }
    return second;
  };
  const Node* leaf = descend([&](int axis, double p, double t) { return axis == 0 ? step(columns, p, t) : step(rows, p, t); });
  if (leafColour) *leafColour = leafColourOf(leaf);
  auto at = [](const Axis& a) { return float(a.low + belowOne((a.r - a.rLow) / (a.rHigh - a.rLow)) * (a.high - a.low)); };
  return KUtils::Vector(at(columns), at(rows), float(share / probability));
}

float ImportanceTree2D::getWeight(float u, float v, KUtils::Color* leafColour) const {
  // The node's extent per axis: the point is compared with the split inside it, as sample lays
  // the cells out.
  struct Axis {
    double c, low = 0.0, high = 1.0;
  };
  Axis columns{u}, rows{v};
  double share = 1.0, probability = 1.0;
  auto step = [&](Axis& a, double p, double t) {
    double at = a.low + t * (a.high - a.low);
    bool second = a.c >= at;
    double chosen = second ? 1.0 - p : p;
    // A child sample never enters weighs 0, and stays 0.
    probability = chosen <= minProbability ? 0.0 : probability * chosen;
    share *= second ? 1.0 - t : t;
    (second ? a.low : a.high) = at;
    return second;
  };
  const Node* leaf = descend([&](int axis, double p, double t) { return axis == 0 ? step(columns, p, t) : step(rows, p, t); });
  if (leafColour) *leafColour = leafColourOf(leaf);
  return probability > 0.0 ? float(share / probability) : 0.0f;
}
