#include "foundation/importancetree2d.h"

#include <algorithm>
#include <cmath>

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
  root = buildNode(0, 0, this->width, this->height, 0.0, 0.0, evalWidth, evalHeight);
  return root;
}

ImportanceTree2D::Node* ImportanceTree2D::buildNode(int x0, int y0, int x1, int y1, double fx0,
                                                    double fy0, double fx1, double fy1) {
  Node* node = nodes.newElement();
  // The evaluation extents split at the cells' share, so each leaf samples the texture where
  // sample() lays its cell out, also on sides that are not powers of two.
  if (x1 - x0 > 1 || y1 - y0 > 1) {
    if (!splitsColumns(x0, y0, x1, y1)) {
      int ym = (y0 + y1) / 2;
      double fym = fy0 + (fy1 - fy0) * double(ym - y0) / double(y1 - y0);
      node->children[0] = buildNode(x0, y0, x1, ym, fx0, fy0, fx1, fym);
      node->children[1] = buildNode(x0, ym, x1, y1, fx0, fym, fx1, fy1);
    } else {
      int xm = (x0 + x1) / 2;
      double fxm = fx0 + (fx1 - fx0) * double(xm - x0) / double(x1 - x0);
      node->children[0] = buildNode(x0, y0, xm, y1, fx0, fy0, fxm, fy1);
      node->children[1] = buildNode(xm, y0, x1, y1, fxm, fy0, fx1, fy1);
    }
    double w1 = node->children[0]->weight;
    double w2 = node->children[1]->weight;
    node->weight = w1 + w2;
    bool columns = splitsColumns(x0, y0, x1, y1);
    int low = columns ? x0 : y0;
    int high = columns ? x1 : y1;
    node->t = float(double((low + high) / 2 - low) / double(high - low));
    // Dark regions are drawn by area, so a black texture maps uniformly with ratio 1 on any side.
    node->p = (w1 < 0.001 && w2 < 0.001) ? node->t : float(w1 / (w1 + w2));
    return node;
  }
  node->weight = 0.0;
  node->colour[0] = node->colour[1] = node->colour[2] = 0.0f;
  float du = 1.0f / float(evalWidth);
  float dv = 1.0f / float(evalHeight);
  int xEnd = int(std::ceil(fx1));
  int yEnd = int(std::ceil(fy1));
  for (int y = int(std::floor(fy0)); y <= yEnd; y++) {
    for (int x = int(std::floor(fx0)); x <= xEnd; x++) {
      KUtils::Color c(0.0f, 0.0f, 0.0f);
      callback->eval(c, float(x) * du, float(y) * dv, du, dv);
      // Comparisons that fail for NaN, and the start at 0, keep negative and NaN samples out.
      for (int i = 0; i < 3; i++)
        if ((&c.r)[i] > node->colour[i]) node->colour[i] = (&c.r)[i];
      double brightest = std::max(std::max(c.r, c.g), c.b);
      if (brightest > node->weight) node->weight = brightest;
    }
  }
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
