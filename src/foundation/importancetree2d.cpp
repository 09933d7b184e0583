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

// The cells a descent can still reach, per axis (0 columns, 1 rows).
struct CellRegion {
  int low[2];
  int high[2];

  bool isLeaf() const { return high[0] - low[0] <= 1 && high[1] - low[1] <= 1; }
  int axis() const { return splitsColumns(low[0], low[1], high[0], high[1]) ? 0 : 1; }
  // Keeps the first or second part of the split at the integer middle.
  void take(int axis, bool second) { (second ? low : high)[axis] = (low[axis] + high[axis]) / 2; }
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
  nodes.freeMem();
  root = nullptr;
  callback = colourCallback;
  this->width = std::max(width, 1);
  this->height = std::max(height, 1);
  evalWidth = std::max(minEvalWidth, this->width);
  evalHeight = std::max(minEvalHeight, this->height);
  std::vector<float> colours = leafColours();
  root = buildNode(0, 0, this->width, this->height, colours);
  return root;
}

// Each leaf covers the evaluation points from floor to ceil of its cell's extent, both ends
// included, so neighbours share their border samples; the callback sees every point once, row
// by row, and each leaf keeps the per-component maximum of its points.
std::vector<float> ImportanceTree2D::leafColours() const {
  const int pointsPerRow = evalWidth + 1;
  // The first and last evaluation point of each cell along an axis.
  auto spans = [](int cells, int points) {
    std::vector<std::pair<int, int>> span(static_cast<size_t>(cells));
    for (int i = 0; i < cells; i++)
      span[size_t(i)] = {int(std::floor(double(i) * points / cells)), int(std::ceil(double(i + 1) * points / cells))};
    return span;
  };
  const std::vector<std::pair<int, int>> columns = spans(width, evalWidth);
  const std::vector<std::pair<int, int>> rows = spans(height, evalHeight);
  const float du = 1.0f / float(evalWidth);
  const float dv = 1.0f / float(evalHeight);

  std::vector<float> colours(size_t(width) * size_t(height) * 3, 0.0f);
  // The evaluated rows from bandLow on, and per point the maximum over a cell row's rows.
  std::vector<float> band;
  int bandLow = 0;
  std::vector<float> rowMax(size_t(pointsPerRow) * 3);
  for (int cy = 0; cy < height; cy++) {
    auto [yLow, yHigh] = rows[size_t(cy)];
    size_t dropped = size_t(std::min(yLow - bandLow, int(band.size() / (size_t(pointsPerRow) * 3))));
    band.erase(band.begin(), band.begin() + std::ptrdiff_t(dropped * size_t(pointsPerRow) * 3));
    bandLow = yLow;
    for (int y = bandLow + int(band.size() / (size_t(pointsPerRow) * 3)); y <= yHigh; y++) {
      size_t at = band.size();
      band.resize(at + size_t(pointsPerRow) * 3);
      for (int x = 0; x < pointsPerRow; x++) {
        KUtils::Color c(0.0f, 0.0f, 0.0f);
        callback->eval(c, float(x) * du, float(y) * dv, du, dv);
        band[at++] = c.r;
        band[at++] = c.g;
        band[at++] = c.b;
      }
    }
    // Comparisons that fail for NaN, and the start at 0, keep negative and NaN samples out.
    std::fill(rowMax.begin(), rowMax.end(), 0.0f);
    for (int y = yLow; y <= yHigh; y++) {
      const float* row = &band[size_t(y - bandLow) * size_t(pointsPerRow) * 3];
      for (size_t i = 0; i < rowMax.size(); i++)
        if (row[i] > rowMax[i]) rowMax[i] = row[i];
    }
    for (int cx = 0; cx < width; cx++) {
      float* colour = &colours[(size_t(cy) * size_t(width) + size_t(cx)) * 3];
      for (int x = columns[size_t(cx)].first; x <= columns[size_t(cx)].second; x++)
        for (int i = 0; i < 3; i++)
          if (rowMax[size_t(x) * 3 + size_t(i)] > colour[i]) colour[i] = rowMax[size_t(x) * 3 + size_t(i)];
    }
  }
  return colours;
}

ImportanceTree2D::Node* ImportanceTree2D::buildNode(int x0, int y0, int x1, int y1, const std::vector<float>& colours) {
  Node* node = nodes.newElement();
  if (x1 - x0 > 1 || y1 - y0 > 1) {
    bool columns = splitsColumns(x0, y0, x1, y1);
    int low = columns ? x0 : y0;
    int high = columns ? x1 : y1;
    int middle = (low + high) / 2;
    if (columns) {
      node->children[0] = buildNode(x0, y0, middle, y1, colours);
      node->children[1] = buildNode(middle, y0, x1, y1, colours);
    } else {
      node->children[0] = buildNode(x0, y0, x1, middle, colours);
      node->children[1] = buildNode(x0, middle, x1, y1, colours);
    }
    double w1 = node->children[0]->weight;
    double w2 = node->children[1]->weight;
    node->weight = w1 + w2;
    node->t = float(double(middle - low) / double(high - low));
    // Dark regions are drawn by area, so a black texture maps uniformly with ratio 1 on any side.
    node->p = (w1 < 0.001 && w2 < 0.001) ? node->t : float(w1 / (w1 + w2));
    return node;
  }
  const float* colour = &colours[(size_t(y0) * size_t(width) + size_t(x0)) * 3];
  for (int i = 0; i < 3; i++) node->colour[i] = colour[i];
  node->weight = std::max(std::max(colour[0], colour[1]), colour[2]);
  return node;
}

KUtils::Vector ImportanceTree2D::sample(float r1, float r2, KUtils::Color* leafColour) const {
  const Node* node = root;
  CellRegion cells{{0, 0}, {width, height}};
  double low[2] = {0.0, 0.0}, high[2] = {1.0, 1.0};
  double r[2] = {r1, r2};
  double ratio = 1.0;
  while (!cells.isLeaf()) {
    int axis = cells.axis();
    double p = node->p, t = node->t;
    double at = low[axis] + t * (high[axis] - low[axis]);
    bool second = p <= minProbability || (r[axis] >= p && 1.0 - p > minProbability);
    // Selects rather than branches: the side taken is as random as r.
    double chosen = second ? 1.0 - p : p;
    ratio *= (second ? 1.0 - t : t) / chosen;
    r[axis] = std::min(std::max(r[axis] - (second ? p : 0.0), 0.0) / chosen, 1.0);
    (second ? low : high)[axis] = at;
    cells.take(axis, second);
    node = node->children[second ? 1 : 0];
  }
  if (leafColour) *leafColour = leafColourOf(node);
  float u = float(low[0] + belowOne(r[0]) * (high[0] - low[0]));
  float v = float(low[1] + belowOne(r[1]) * (high[1] - low[1]));
  return KUtils::Vector(u, v, float(ratio));
}

float ImportanceTree2D::getWeight(float u, float v, KUtils::Color* leafColour) const {
  const Node* node = root;
  CellRegion cells{{0, 0}, {width, height}};
  double c[2] = {u, v};
  double ratio = 1.0;
  while (!cells.isLeaf()) {
    int axis = cells.axis();
    double p = node->p, t = node->t;
    bool second = c[axis] >= t;
    if (second) {
      c[axis] = (c[axis] - t) / (1.0 - t);
      ratio = 1.0 - p <= minProbability ? 0.0 : ratio * (1.0 - t) / (1.0 - p);
    } else {
      c[axis] = c[axis] / t;
      ratio = p <= minProbability ? 0.0 : ratio * t / p;
    }
    cells.take(axis, second);
    node = node->children[second ? 1 : 0];
  }
  if (leafColour) *leafColour = leafColourOf(node);
  return float(ratio);
}
