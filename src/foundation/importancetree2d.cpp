#include "foundation/importancetree2d.h"

#include "foundation/parallelranges.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <emmintrin.h>

namespace {

// Four floats of which a colour uses the first three.
using Float4 = float __attribute__((vector_size(16)));
static_assert(sizeof(KUtils::Color) == 3 * sizeof(float), "colours are read as packed floats");

// A child whose probability is this or less is never entered.
constexpr double minProbability = 1e-12;

constexpr uint32_t leafFlag = 1u << 31;
constexpr uint32_t rowsFlag = 1u << 30;
constexpr uint32_t indexMask = rowsFlag - 1;
// The node count, 2 x cells - 1, stays within the index bits.
constexpr size_t maxCells = size_t(1) << 29;

// Whether a region of cells is split across its columns (u) rather than its rows (v): the
// longer side is halved, the columns on ties.
bool splitsColumns(int x0, int y0, int x1, int y1) { return !(x1 - x0 < y1 - y0); }

// The share t of the cells low..high that the first part of a split at middle covers, as the
// float the split points are computed from. An even count splits at exactly half: most splits are
// such, and a division is dear.
double splitShare(int low, int high, int middle) {
  return (high - low) % 2 == 0 ? 0.5 : float(double(middle - low) / double(high - low));
}

// The visitor of weigh, place and fillStarts for a whole subtree: they never stop for it.
struct Whole {
  double operator()(auto...) const { return 0.0; }
};

// The largest float below 1.
constexpr float belowOneLimit = 0x1.fffffep-1f;

// The probability p of the first child of an inner node split at middle of low..high whose children
// weigh w1 and w2, as a float.
float splitProbability(double w1, double w2, int low, int high, int middle) {
  // Dark regions are drawn by area, so a black texture maps uniformly with ratio 1 on any side.
  return (w1 < 0.001 && w2 < 0.001) ? float(splitShare(low, high, middle)) : float(w1 / (w1 + w2));
}

// A random pair with each number in [0, 1): NaN and negatives count as 0. The lanes' maximum and
// minimum take their first operand only where the comparison holds, as r > 0 and
// std::min(r, belowOneLimit) would.
void inUnitRange(const float in[2], float out[2]) {
  const __m128 r = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(in));
  const __m128 t = _mm_min_ps(_mm_max_ps(r, _mm_setzero_ps()), _mm_set1_ps(belowOneLimit));
  _mm_storel_pi(reinterpret_cast<__m64*>(out), t);
}

// The smallest float not below x in [0, 1]: a float r is >= it exactly when r >= x.
float ceilToFloat(double x) {
  const float f = float(x);
  return double(f) < x ? std::bit_cast<float>(std::bit_cast<uint32_t>(f) + 1) : f;
}

// The split points of cells 0..cells along one axis, as repeated halving at the integer middle
// places them.
void fillBorders(std::vector<double>& borders, int cells) {
  borders.assign(size_t(cells) + 1, 0.0);
  borders[size_t(cells)] = 1.0;
  auto split = [&borders](auto& self, int low, int high) -> void {
    if (high - low <= 1) return;
    const int middle = (low + high) / 2;
    const double lowAt = borders[size_t(low)];
    borders[size_t(middle)] = lowAt + splitShare(low, high, middle) * (borders[size_t(high)] - lowAt);
    self(self, low, middle);
    self(self, middle, high);
  };
  split(split, 0, cells);
}

// The start grid's side along an axis of the given cells, as a power of two: two blocks per cell,
// so that most descents begin at their leaf or close to it.
int startSideLog2(int cells) {
  int log2 = 0;
  while ((1 << log2) < 2 * cells) log2++;
  return log2;
}

}  // namespace

void ImportanceTree2D::CellFinder::build(const std::vector<double>& borders) {
  bordersUp.resize(borders.size());
  std::transform(borders.begin(), borders.end(), bordersUp.begin(), ceilToFloat);
  bordersUp.front() = bordersUp.back() = std::numeric_limits<float>::quiet_NaN();
  // A bucket's low end k / buckets is exact, and lies in the cell cellOf finds for it.
  const size_t count = std::bit_ceil(borders.size() - 1);
  buckets = float(count);
  bucketCells.resize(count + 1);
  uint32_t cell = 0;
  for (size_t k = 0; k <= count; k++) {
    const float low = float(k) / buckets;
    while (low >= bordersUp[cell + 1]) cell++;
    bucketCells[k] = cell;
  }
}

ImportanceTree2D::ImportanceTree2D(int nodeBlockSize) : nodeBlockSize(std::max(nodeBlockSize, 1)) {}

ImportanceTree2D::Node* ImportanceTree2D::build(ColorCallback* colourCallback, int width, int height,
                                                int minEvalWidth, int minEvalHeight, KUtils::ThreadManager* threads) {
  callback = colourCallback;
  this->width = std::max(width, 1);
  this->height = std::max(height, 1);
  evalWidth = std::max(minEvalWidth, this->width);
  evalHeight = std::max(minEvalHeight, this->height);
  const size_t cellCount = size_t(this->width) * size_t(this->height);
  if (cellCount > maxCells) throw std::length_error("[ImportanceTree2D] Too many cells");
  const size_t nodeCount = 2 * cellCount - 1;
  const size_t block = size_t(nodeBlockSize);
  nodes.resize(nodeCount, (nodeCount + block - 1) / block * block);
  cells.resize(cellCount);
  cellRanges.resize(cellCount);
  cellWeights.resize(cellCount);
  fillCellColours();
  fillBorders(columnBorders, this->width);
  fillBorders(rowBorders, this->height);
  columnFinder.build(columnBorders);
  rowFinder.build(rowBorders);
  // With k = 30 + ceil(log2 width), an index below 2^30 times ceil(2^k / width) exceeds its 2^k /
  // width multiple by less than 2^30 <= 2^k / width: never as far as the next multiple of the width.
  rowShift = 30 + std::bit_width(uint32_t(this->width) - 1);
  rowMultiplier = ((uint64_t(1) << rowShift) + uint64_t(this->width) - 1) / uint64_t(this->width);
  sizeStarts();
  if (cellCount == 1) {
    nodes[0].link = leafFlag;
    placeLeaf(0, 0.0, 1.0, 0.0, 1.0, 1.0, 1.0);
    fillStarts(0, 0, 0, 1 << startColumnsLog2, 1 << startRowsLog2, -1, Whole());
  } else {
    layOut(threads);
  }
  // Orders the streamed ranges before whatever hands the tree to other threads.
  _mm_sfence();
  return nodes.data();
}

// Each leaf covers the evaluation points from floor to ceil of its cell's extent, both ends
// included, so neighbours share their border samples. The callback sees every point once, row by
// row; a row's maxima per column of cells then go into every row of cells that holds the row, and
// a row of cells that has taken its last point row gets its weights. Besides the row, a row's
// work touches only a row of maxima and at most three rows of cells.
void ImportanceTree2D::fillCellColours() {
  // The first and last evaluation point of cell i of `count` along an axis of `points` steps.
  auto firstPoint = [](int i, int count, int points) { return int(std::floor(double(i) * points / count)); };
  auto lastPoint = [](int i, int count, int points) { return int(std::ceil(double(i + 1) * points / count)); };
  std::vector<std::pair<int, int>> columnPoints(static_cast<size_t>(width));
  for (int i = 0; i < width; i++)
    columnPoints[size_t(i)] = {firstPoint(i, width, evalWidth), lastPoint(i, width, evalWidth)};
  // One spare colour at the end: each point is read as four floats, of which the fourth is not
  // used.
  std::vector<KUtils::Color> row(static_cast<size_t>(evalWidth) + 2, KUtils::Color(0.0f, 0.0f, 0.0f));
  std::vector<Float4> rowMaxima(static_cast<size_t>(width));
  // With a whole number of point steps per cell, cell cx covers the points step * cx to
  // step * (cx + 1).
  const int step = evalWidth % width == 0 ? evalWidth / width : 0;
  const float du = 1.0f / float(evalWidth);
  const float dv = 1.0f / float(evalHeight);
  const Float4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
  int firstOpen = 0;  // the lowest row of cells that can still take a point row
  for (int y = 0; y <= evalHeight; y++) {
    for (int x = 0; x <= evalWidth; x++) {
      row[size_t(x)] = KUtils::Color(0.0f, 0.0f, 0.0f);
      callback->eval(row[size_t(x)], float(x) * du, float(y) * dv, du, dv);
    }
    // Maxima start at 0 and take a sample only where a comparison that fails for NaN says it is
    // larger, so negative and NaN samples stay out.
    auto sampleAt = [&row](int x) {
      Float4 c;
      std::memcpy(&c, &row[size_t(x)], sizeof c);
      return c;
    };
    if (step > 0) {
      // The same maxima with long loops of one stride, point j of every cell at a time.
      for (int cx = 0; cx < width; cx++) {
        const Float4 c = sampleAt(cx * step);
        rowMaxima[size_t(cx)] = c > zero ? c : zero;
      }
      for (int j = 1; j <= step; j++)
        for (int cx = 0; cx < width; cx++) {
          const Float4 c = sampleAt(cx * step + j);
          rowMaxima[size_t(cx)] = c > rowMaxima[size_t(cx)] ? c : rowMaxima[size_t(cx)];
        }
    } else {
      for (int cx = 0; cx < width; cx++) {
        const auto [first, last] = columnPoints[size_t(cx)];
        Float4 maxima = zero;
        for (int x = first; x <= last; x++) {
          const Float4 c = sampleAt(x);
          maxima = c > maxima ? c : maxima;
        }
        rowMaxima[size_t(cx)] = maxima;
      }
    }
    // The rows of cells that hold this point row: at most three, as a cell spans at least one
    // point step. A cell is written as four floats; the fourth, its ratio, is written later.
    static_assert(sizeof(Cell) == sizeof(Float4));
    while (lastPoint(firstOpen, height, evalHeight) < y) firstOpen++;
    for (int cy = firstOpen; cy < firstOpen + 3 && cy < height && firstPoint(cy, height, evalHeight) <= y; cy++) {
      Float4* colours = reinterpret_cast<Float4*>(&cells[size_t(cy) * size_t(width)]);
      if (firstPoint(cy, height, evalHeight) == y) {
        std::copy(rowMaxima.begin(), rowMaxima.end(), colours);
      } else {
        for (int cx = 0; cx < width; cx++) {
          const Float4 maxima = rowMaxima[size_t(cx)];
          colours[cx] = maxima > colours[cx] ? maxima : colours[cx];
        }
      }
    }
    for (int cy = firstOpen; cy < height && lastPoint(cy, height, evalHeight) == y; cy++) {
      const Cell* cellRow = &cells[size_t(cy) * size_t(width)];
      float* weights = &cellWeights[size_t(cy) * size_t(width)];
      for (int cx = 0; cx < width; cx++) {
        const float* colour = cellRow[cx].colour;
        weights[cx] = std::max(std::max(colour[0], colour[1]), colour[2]);
      }
    }
  }
}

// Lays out the tree, turns its weights into thresholds and fills the start grid. A large tree's
// subtrees some levels down are handed to threads, each done as on one thread: the levels above them
// are laid out first, weighed again from the subtrees' weights, placed, and their blocks filled.
void ImportanceTree2D::layOut(KUtils::ThreadManager* threads) {
  const Whole whole;
  const int blockColumns = 1 << startColumnsLog2, blockRows = 1 << startRowsLog2;
  const size_t cellCount = size_t(width) * size_t(height);
  // Subtrees of at least about 4096 cells, 64 at most: enough to keep every worker busy, and each
  // big enough to have three cells or more.
  int levels = 0;
  while (threads && levels < 6 && cellCount >> (levels + 1) >= 4096) levels++;
  if (levels == 0) {
    weigh(0, 1, 0, 0, width, height, -1, whole);
    place(0, 0, 0, width, height, 0.0, 1.0, 0.0, 1.0, 1.0, 1.0, -1, whole);
    fillStarts(0, 0, 0, blockColumns, blockRows, -1, whole);
    return;
  }
  std::vector<Subtree> subtrees;
  weigh(0, 1, 0, 0, width, height, levels, [&subtrees](uint32_t node, uint32_t firstFree, int x0, int y0, int x1, int y1) {
    subtrees.push_back({node, firstFree, x0, y0, x1, y1});
    return 0.0;
  });
  const int count = int(subtrees.size());
  const int helpers = getNumProcessors() - 1;
  runPiecesHelped(threads, count, helpers, [&](int i) {
    Subtree& s = subtrees[size_t(i)];
    s.weight = weigh(s.node, s.firstFree, s.x0, s.y0, s.x1, s.y1, -1, whole);
  });
  size_t next = 0;
  weigh(0, 1, 0, 0, width, height, levels, [&](auto...) { return subtrees[next++].weight; });
  next = 0;
  place(0, 0, 0, width, height, 0.0, 1.0, 0.0, 1.0, 1.0, 1.0, levels,
        [&](uint32_t, int, int, int, int, double uLow, double uHigh, double vLow, double vHigh, double share,
            double probability) {
          Subtree& s = subtrees[next++];
          s.uLow = uLow, s.uHigh = uHigh, s.vLow = vLow, s.vHigh = vHigh, s.share = share, s.probability = probability;
        });
  // A subtree gets the blocks that no node above it holds, if any.
  fillStarts(0, 0, 0, blockColumns, blockRows, levels, [&](uint32_t node, int bx0, int by0, int bx1, int by1) {
    for (Subtree& s : subtrees)
      if (s.node == node) s.bx0 = bx0, s.by0 = by0, s.bx1 = bx1, s.by1 = by1;
  });
  runPiecesHelped(threads, count, helpers, [&](int i) {
    const Subtree& s = subtrees[size_t(i)];
    place(s.node, s.x0, s.y0, s.x1, s.y1, s.uLow, s.uHigh, s.vLow, s.vHigh, s.share, s.probability, -1, whole);
    if (s.bx0 < s.bx1 && s.by0 < s.by1) fillStarts(s.node, s.bx0, s.by0, s.bx1, s.by1, -1, whole);
    // The streamed ranges are ordered before the piece counts as done.
    _mm_sfence();
  });
}

// Lays out the subtree of the inner node for the cells (x0, y0)-(x1, y1): its children next to each
// other at firstFree, their descendants after them, the first child's subtree before the
// second's; returns its weight. A node keeps the probability p of its first child in its
// threshold until place turns it into the threshold.
template <class AtSubtree>
double ImportanceTree2D::weigh(uint32_t node, uint32_t firstFree, int x0, int y0, int x1, int y1, int levels,
                               const AtSubtree& atSubtree) {
  if constexpr (!std::is_same_v<AtSubtree, Whole>)
    if (levels == 0) return atSubtree(node, firstFree, x0, y0, x1, y1);
  const bool columns = splitsColumns(x0, y0, x1, y1);
  const int low = columns ? x0 : y0;
  const int high = columns ? x1 : y1;
  const int middle = (low + high) / 2;
  nodes[node].link = firstFree | (columns ? 0u : rowsFlag);
  // A subtree of n cells has 2n - 1 nodes, so the second child's descendants start after the
  // first's 2n - 2.
  const int firstCells = columns ? (middle - x0) * (y1 - y0) : (x1 - x0) * (middle - y0);
  auto leaf = [this](uint32_t at, uint32_t cell) -> double {
    nodes[at].link = leafFlag | cell;
    return cellWeights[cell];
  };
  // Half the inner nodes have two leaves: those are laid out here rather than by a call.
  auto child = [&](uint32_t at, uint32_t descendants, int cx0, int cy0, int cx1, int cy1) -> double {
    const uint32_t cell = uint32_t(cy0) * uint32_t(width) + uint32_t(cx0);
    switch ((cx1 - cx0) * (cy1 - cy0)) {
      case 1:
        return leaf(at, cell);
      case 2: {
        const bool pairColumns = cx1 - cx0 == 2;
        nodes[at].link = descendants | (pairColumns ? 0u : rowsFlag);
        const double w1 = leaf(descendants, cell);
        const double w2 = leaf(descendants + 1, cell + (pairColumns ? 1 : uint32_t(width)));
        nodes[at].threshold = splitProbability(w1, w2, 0, 2, 1);
        return w1 + w2;
      }
      default:
        return weigh(at, descendants, cx0, cy0, cx1, cy1, levels - 1, atSubtree);
    }
  };
  const uint32_t secondFree = firstFree + 2 * uint32_t(firstCells);
  const double w1 = columns ? child(firstFree, firstFree + 2, x0, y0, middle, y1)
                            : child(firstFree, firstFree + 2, x0, y0, x1, middle);
  const double w2 = columns ? child(firstFree + 1, secondFree, middle, y0, x1, y1)
                            : child(firstFree + 1, secondFree, x0, middle, x1, y1);
  nodes[node].threshold = splitProbability(w1, w2, low, high, middle);
  return w1 + w2;
}

// The cell of a leaf that a descent reaches with the random ranges [uLow, uHigh) and [vLow, vHigh),
// the product of area shares and that of probabilities, 0 when a child was taken that sample never
// enters.
inline void ImportanceTree2D::placeLeaf(uint32_t node, double uLow, double uHigh, double vLow, double vHigh,
                                        double share, double probability) {
  const uint32_t index = nodes[node].link & indexMask;
  Cell& cell = cells[index];
  cell.ratio = probability > 0.0 ? float(share / probability) : 0.0f;
  // The ranges are written past the caches, a whole line each: reading the line in first would
  // double the traffic of this pass.
  CellRange& range = cellRanges[index];
  _mm_stream_pd(range.rLow, _mm_set_pd(vLow, uLow));
  _mm_stream_pd(range.rRange, _mm_set_pd(vHigh - vLow, uHigh - uLow));
  _mm_stream_ps(range.cell.colour, _mm_setr_ps(cell.colour[0], cell.colour[1], cell.colour[2], cell.ratio));
  _mm_stream_ps(range.spare, _mm_setzero_ps());
}

// Hands a descent down from an inner node over the cells (x0, y0)-(x1, y1) as placeLeaf takes it.
template <class AtSubtree>
void ImportanceTree2D::place(uint32_t node, int x0, int y0, int x1, int y1, double uLow, double uHigh, double vLow,
                             double vHigh, double share, double probability, int levels, const AtSubtree& atSubtree) {
  if constexpr (!std::is_same_v<AtSubtree, Whole>) {
    if (levels == 0) {
      atSubtree(node, x0, y0, x1, y1, uLow, uHigh, vLow, vHigh, share, probability);
      return;
    }
  }
  const bool columns = !(nodes[node].link & rowsFlag);
  const int low = columns ? x0 : y0;
  const int high = columns ? x1 : y1;
  const int middle = (low + high) / 2;
  // As in weigh, an inner node with two leaves is handled here.
  auto child = [&](bool second, uint32_t at, double cuLow, double cuHigh, double cvLow, double cvHigh,
                   double childShare, double childProbability) {
    const int cx0 = columns && second ? middle : x0, cx1 = columns && !second ? middle : x1;
    const int cy0 = !columns && second ? middle : y0, cy1 = !columns && !second ? middle : y1;
    switch ((cx1 - cx0) * (cy1 - cy0)) {
      case 1:
        placeLeaf(at, cuLow, cuHigh, cvLow, cvHigh, childShare, childProbability);
        break;
      case 2:
        splitDescent(at, splitShare(0, 2, 1), cuLow, cuHigh, cvLow, cvHigh, childShare, childProbability,
                     [this](bool, uint32_t leaf, double lu, double hu, double lv, double hv, double leafShare,
                            double leafProbability) { placeLeaf(leaf, lu, hu, lv, hv, leafShare, leafProbability); });
        break;
      default:
        place(at, cx0, cy0, cx1, cy1, cuLow, cuHigh, cvLow, cvHigh, childShare, childProbability, levels - 1,
              atSubtree);
    }
  };
  splitDescent(node, splitShare(low, high, middle), uLow, uHigh, vLow, vHigh, share, probability, child);
}

// Splits a descent at an inner node whose first child covers the share t of its cells: the node's
// probability becomes its threshold, the split of its random range, and visit gets each child
// (second false, then true) with its descent.
template <class Visit>
inline void ImportanceTree2D::splitDescent(uint32_t node, double t, double uLow, double uHigh, double vLow,
                                           double vHigh, double share, double probability, const Visit& visit) {
  Node& n = nodes[node];
  const bool columns = !(n.link & rowsFlag);
  const uint32_t children = n.link & indexMask;
  const double p = n.threshold;
  const double rLow = columns ? uLow : vLow, rHigh = columns ? uHigh : vHigh;
  const double split = rLow + p * (rHigh - rLow);
  n.threshold = p <= minProbability          ? -std::numeric_limits<float>::infinity()
                : 1.0 - p <= minProbability ? std::numeric_limits<float>::infinity()
                                             : ceilToFloat(split);
  const double firstProbability = p <= minProbability ? 0.0 : probability * p;
  const double secondProbability = 1.0 - p <= minProbability ? 0.0 : probability * (1.0 - p);
  if (columns) {
    visit(false, children, uLow, split, vLow, vHigh, share * t, firstProbability);
    visit(true, children + 1, split, uHigh, vLow, vHigh, share * (1.0 - t), secondProbability);
  } else {
    visit(false, children, uLow, uHigh, vLow, split, share * t, firstProbability);
    visit(true, children + 1, uLow, uHigh, split, vHigh, share * (1.0 - t), secondProbability);
  }
}

void ImportanceTree2D::sizeStarts() {
  startColumnsLog2 = startSideLog2(width);
  startRowsLog2 = startSideLog2(height);
  // At most 2^16 blocks (768 KiB), the longer side halved first: a larger grid saves little and
  // costs the build and the caches more.
  while (startColumnsLog2 + startRowsLog2 > 16) {
    if (startColumnsLog2 > startRowsLog2)
      startColumnsLog2--;
    else
      startRowsLog2--;
  }
  startColumns = float(1 << startColumnsLog2);
  startRows = float(1 << startRowsLog2);
  starts.resize(size_t(1) << (startColumnsLog2 + startRowsLog2));
}

// Gives the blocks (bx0, by0)-(bx1, by1), which lie within the part of the random range of node,
// their start there or below.
template <class AtSubtree>
void ImportanceTree2D::fillStarts(uint32_t node, int bx0, int by0, int bx1, int by1, int levels,
                                  const AtSubtree& atSubtree) {
  if constexpr (!std::is_same_v<AtSubtree, Whole>) {
    if (levels == 0) {
      atSubtree(node, bx0, by0, bx1, by1);
      return;
    }
  }
  const Node& n = nodes[node];
  if (n.link & leafFlag) {
    const Start leaf = {-std::numeric_limits<float>::infinity(), n.link, n.link};
    for (int y = by0; y < by1; y++) {
      Start* row = &starts[size_t(y) << startColumnsLog2];
      std::fill(row + bx0, row + bx1, leaf);
    }
    return;
  }
  const bool rows = n.link & rowsFlag;
  const int low = rows ? by0 : bx0, high = rows ? by1 : bx1;
  // Block b holds the r of [b, b + 1) / side: all below the threshold t for b + 1 <= t x side,
  // all at or above it for b >= t x side; one block may hold both.
  const double at = double(n.threshold) * double(rows ? startRows : startColumns);
  const int firstEnd = int(std::clamp(std::floor(at), double(low), double(high)));
  const int secondBegin = int(std::clamp(std::ceil(at), double(low), double(high)));
  const uint32_t children = n.link & indexMask;
  if (rows) {
    if (by0 < firstEnd) fillStarts(children, bx0, by0, bx1, firstEnd, levels - 1, atSubtree);
    if (firstEnd < secondBegin) fillSplitStarts(node, bx0, firstEnd, bx1, secondBegin, levels - 1);
    if (secondBegin < by1) fillStarts(children + 1, bx0, secondBegin, bx1, by1, levels - 1, atSubtree);
  } else {
    if (bx0 < firstEnd) fillStarts(children, bx0, by0, firstEnd, by1, levels - 1, atSubtree);
    if (firstEnd < secondBegin) fillSplitStarts(node, firstEnd, by0, secondBegin, by1, levels - 1);
    if (secondBegin < bx1) fillStarts(children + 1, secondBegin, by0, bx1, by1, levels - 1, atSubtree);
  }
}

// Gives the blocks (bx0, by0)-(bx1, by1), which lie across the split of node, their starts on
// both sides, looked for at most levels below node's children: the thresholds placed so far
// (all of them for a negative levels).
void ImportanceTree2D::fillSplitStarts(uint32_t node, int bx0, int by0, int bx1, int by1, int levels) {
  const Node& n = nodes[node];
  const int axis = n.link & rowsFlag ? 1 : 0;
  const uint32_t children = n.link & indexMask;
  for (int y = by0; y < by1; y++)
    for (int x = bx0; x < bx1; x++) {
      // The block's r of [low, high), and of each side's part of it.
      const double low[2] = {double(x) / double(startColumns), double(y) / double(startRows)};
      const double high[2] = {double(x + 1) / double(startColumns), double(y + 1) / double(startRows)};
      double firstHigh[2] = {high[0], high[1]}, secondLow[2] = {low[0], low[1]};
      firstHigh[axis] = secondLow[axis] = n.threshold;
      starts[size_t(y) << startColumnsLog2 | size_t(x)] = {n.threshold,
                                                          deepestHolding(children, low, firstHigh, levels) |
                                                              (n.link & rowsFlag),
                                                          deepestHolding(children + 1, secondLow, high, levels)};
    }
}

// The start of the r of [low, high) in a descent from node, which holds them all: the deepest node
// below it whose part holds them, or the leaf's link; at most levels down (none for a negative
// levels). Every r there below a threshold t lies below it when high <= t, as r, t and each bound are
// floats or exact, and at or above it when low >= t.
uint32_t ImportanceTree2D::deepestHolding(uint32_t node, const double low[2], const double high[2], int levels) const {
  for (;; levels--) {
    if (levels == 0) return node;
    const Node& n = nodes[node];
    if (n.link & leafFlag) return n.link;
    const int axis = n.link & rowsFlag ? 1 : 0;
    const double t = n.threshold;
    if (high[axis] <= t)
      node = n.link & indexMask;
    else if (low[axis] >= t)
      node = (n.link & indexMask) + 1;
    else
      return node;
  }
}

inline const ImportanceTree2D::Start& ImportanceTree2D::blockOf(const float r[2]) const {
  // r times a power of two is exact, so the block found holds r.
  return starts[uint32_t(r[1] * startRows) << startColumnsLog2 | uint32_t(r[0] * startColumns)];
}

inline uint32_t ImportanceTree2D::startOf(const float r[2]) const { return startIn(blockOf(r), r); }

inline uint32_t ImportanceTree2D::startIn(const Start& s, const float r[2]) const {
  // Without a branch: a block across a split sends about as many r to either side.
  const uint32_t second = 0u - uint32_t(r[s.low >> 30 & 1] >= s.threshold);
  return ((s.high & second) | (s.low & ~second)) & ~rowsFlag;
}

// One level of a descent from the node at: the child that r falls in, or the leaf's link when at
// is a leaf. Without branches, for descents side by side, where which way one goes is as good as
// random; a lone descent runs ahead faster on predicted branches.
inline uint32_t ImportanceTree2D::descend(uint32_t at, const float r[2]) const {
  static_assert(rowsFlag == 1u << 30 && leafFlag == 1u << 31);
  const Node& node = nodes[at];
  const uint32_t link = node.link;
  const uint32_t child = (link & indexMask) + (r[link >> 30 & 1] >= node.threshold ? 1u : 0u);
  const uint32_t leaf = 0u - (link >> 31);
  return (link & leaf) | (child & ~leaf);
}

inline KUtils::Vector ImportanceTree2D::pointOf(uint32_t leafLink, const float r[2], KUtils::Color* leafColour) const {
  const uint32_t index = leafLink & indexMask;
  const CellRange& range = cellRanges[index];
  const Cell& cell = range.cell;
  if (leafColour) *leafColour = KUtils::Color(cell.colour[0], cell.colour[1], cell.colour[2]);
  const size_t y = size_t((uint64_t(index) * rowMultiplier) >> rowShift), x = index - y * size_t(width);
  // Both axes at once: the place of r in the cell's part of the random range, kept inside [0, 1)
  // against rounding and taken as a float, put between the cell's borders. The lanes' maximum and
  // minimum take their first operand only where the comparison holds, as std::max(t, 0.0) and
  // std::min(t, limit) would, NaN included.
  const __m128d column = _mm_loadu_pd(&columnBorders[x]), row = _mm_loadu_pd(&rowBorders[y]);
  const __m128d low = _mm_unpacklo_pd(column, row), high = _mm_unpackhi_pd(column, row);
  __m128d t = _mm_div_pd(_mm_sub_pd(_mm_setr_pd(r[0], r[1]), _mm_load_pd(range.rLow)), _mm_load_pd(range.rRange));
  t = _mm_min_pd(_mm_set1_pd(double(belowOneLimit)), _mm_max_pd(_mm_setzero_pd(), t));
  t = _mm_cvtps_pd(_mm_cvtpd_ps(t));
  float xy[4];
  _mm_storeu_ps(xy, _mm_cvtpd_ps(_mm_add_pd(low, _mm_mul_pd(t, _mm_sub_pd(high, low)))));
  return KUtils::Vector(xy[0], xy[1], cell.ratio);
}

KUtils::Vector ImportanceTree2D::sample(float r1, float r2, KUtils::Color* leafColour) const {
  const float in[2] = {r1, r2};
  float r[2];
  inUnitRange(in, r);
  uint32_t link = startOf(r);
  if (!(link & leafFlag)) {
    const Node* node = nodes.data() + link;
    for (link = node->link; !(link & leafFlag); link = node->link) {
      const float ri = link & rowsFlag ? r[1] : r[0];
      node = nodes.data() + (link & indexMask) + (ri >= node->threshold ? 1 : 0);
    }
  }
  return pointOf(link, r, leafColour);
}

void ImportanceTree2D::sample(int count, const float (*r)[2], KUtils::Vector* points,
                              KUtils::Color* leafColours) const {
  // Groups of descents that go down a level at a time, each level's reads independent of each other.
  // The descents still open are kept in a list without branches: whether a descent has reached its
  // leaf is as good as random.
  constexpr int group = 64;
  float rs[group][2];
  const Start* blocks[group];
  uint32_t links[group];
  int open[group];
  for (int first = 0; first < count; first += group) {
    const int n = std::min(group, count - first);
    int openCount = 0;
    // The blocks' reads asked for together, as the leaves' are below.
    for (int i = 0; i < n; i++) {
      inUnitRange(r[first + i], rs[i]);
      blocks[i] = &blockOf(rs[i]);
      __builtin_prefetch(blocks[i]);
    }
    for (int i = 0; i < n; i++) {
      links[i] = startIn(*blocks[i], rs[i]);
      open[openCount] = i;
      openCount += links[i] & leafFlag ? 0 : 1;
    }
    while (openCount > 0) {
      int stillOpen = 0;
      for (int k = 0; k < openCount; k++) {
        const int i = open[k];
        links[i] = descend(links[i], rs[i]);
        open[stillOpen] = i;
        stillOpen += links[i] & leafFlag ? 0 : 1;
      }
      openCount = stillOpen;
    }
    // The leaves' reads all asked for at once: the points' arithmetic would let only a few of them
    // wait at a time.
    for (int i = 0; i < n; i++) {
      const uint32_t index = links[i] & indexMask;
      __builtin_prefetch(&cellRanges[index]);
    }
    if (leafColours)
      for (int i = 0; i < n; i++) points[first + i] = pointOf(links[i], rs[i], &leafColours[first + i]);
    else
      for (int i = 0; i < n; i++) points[first + i] = pointOf(links[i], rs[i], nullptr);
  }
}
