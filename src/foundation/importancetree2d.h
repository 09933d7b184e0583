// A binary tree of weights over a grid of cells of the unit square, for drawing points in
// proportion to a colour function (a dome light's texture) and for looking up the density of a
// point afterwards.
#pragma once

#include "foundation/hugepagearray.h"
#include "sobrane/color.h"
#include "sobrane/vector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KUtils {
class ThreadManager;
}

class ImportanceTree2D {
public:
  // The colour function; its first virtual operation fills the colour at (u, v) of the unit
  // square, du and dv being the size of one evaluation cell.
  class ColorCallback {
  public:
    virtual void eval(KUtils::Color& colour, float u, float v, float du, float dv) = 0;

  protected:
    ~ColorCallback() = default;
  };

  // One node of the flat tree, children next to each other: a descent reads one node per level
  // and makes one comparison. An inner node sends a random number r of its split axis to the
  // second child when r >= threshold (the split of the node's share of the random range, rounded
  // up to a float, infinite for a child never entered); link holds the first child's index and
  // the axis. A leaf's link holds its top bit set and its cell's index, row by row.
  struct Node {
    float threshold;
    uint32_t link;
  };

  // nodeBlockSize: the node storage grows by multiples of this many nodes.
  explicit ImportanceTree2D(int nodeBlockSize);
  ImportanceTree2D(const ImportanceTree2D&) = delete;
  ImportanceTree2D& operator=(const ImportanceTree2D&) = delete;

  // Replaces any earlier tree by one over width x height cells, sampling the callback on a grid
  // of at least minEvalWidth x minEvalHeight; sides below 1 count as 1. Returns the root.
  // Negative or NaN colours weigh 0. More than 2^29 cells throw std::length_error. The callback is
  // called on the calling thread alone; the tree's own work on a large tree is shared with
  // threads' workers when threads is given, with the same result.
  Node* build(ColorCallback* callback, int width, int height, int minEvalWidth, int minEvalHeight,
              KUtils::ThreadManager* threads = nullptr);

  // A point (u, v) of the unit square for r1, r2 in [0, 1), drawn in proportion to the weights,
  // with z the ratio area share / probability of the cell reached; never enters a child of
  // probability 1e-12 or less. leafColour receives the leaf's colour. Needs a built tree.
  KUtils::Vector sample(float r1, float r2, KUtils::Color* leafColour) const;
  // sample for count random pairs, r[i] that of point i, with leafColours[i] its leaf's colour
  // (leafColours may be null). The descents run side by side, so their reads of a tree out of
  // the caches overlap: many points cost far less than a call each.
  void sample(int count, const float (*r)[2], KUtils::Vector* points, KUtils::Color* leafColours) const;

  // The ratio sample gives at (u, v), 0 inside cells it never enters; leafColour receives the
  // leaf's colour. Needs a built tree.
  float getWeight(float u, float v, KUtils::Color* leafColour) const {
    // Every split at a cell border splits at the same point, so the cell is found without a descent.
    const size_t x = columnFinder.cellOf(u), y = rowFinder.cellOf(v);
    const Cell& cell = cells[y * size_t(width) + x];
    if (leafColour) *leafColour = KUtils::Color(cell.colour[0], cell.colour[1], cell.colour[2]);
    return cell.ratio;
  }

  int getWidth() const { return width; }
  int getHeight() const { return height; }
  int getEvalWidth() const { return evalWidth; }
  int getEvalHeight() const { return evalHeight; }
  int getNodeCount() const { return int(nodes.size()); }

private:
  // What a leaf's cell holds: its colour and the ratio of its points (0 when sample never enters
  // it).
  struct alignas(16) Cell {
    float colour[3];
    float ratio;
  };
  // What sample reads of a cell, in one cache line rather than one per part: the part [rLow, rLow
  // + rRange) of the random range, per axis, that it maps onto the cell, and the cell itself.
  struct alignas(64) CellRange {
    double rLow[2];
    double rRange[2];
    Cell cell;
    float spare[4];  // written with the rest, so that the build streams whole lines
  };

  // A build rewrites every element of the HugePageArray members; their storage is kept.
  HugePageArray<Node> nodes;
  ColorCallback* callback = nullptr;
  int width = 0;
  int height = 0;
  int evalWidth = 0;
  int evalHeight = 0;
  int nodeBlockSize;
  HugePageArray<Cell> cells;  // row by row, as are cellRanges; read by getWeight
  HugePageArray<CellRange> cellRanges;
  // The weight of each cell, its colour's largest component, row by row: read by the build alone.
  HugePageArray<float> cellWeights;
  // The split points of the columns and of the rows in the unit square, 0 and 1 at the ends;
  // every node that splits at the same cell border splits there.
  std::vector<double> columnBorders;
  std::vector<double> rowBorders;
  // Finds the cell of a float coordinate along one axis in a few steps: the unit range is cut into
  // a power of two of buckets, so that a float's bucket comes out exact, each knowing the cell its
  // low end lies in; from there the coordinate steps past the split points it lies at or beyond.
  class CellFinder {
  public:
    void build(const std::vector<double>& borders);
    // The first cell for c below 0 or NaN, the last for c at 1 or above.
    size_t cellOf(float c) const {
      const float t = std::min(c > 0.0f ? c : 0.0f, 1.0f);
      uint32_t i = bucketCells[size_t(t * buckets)];
      while (t >= bordersUp[i + 1]) i++;
      return i;
    }

  private:
    // Each split point rounded up to a float, which a float coordinate reaches exactly when it
    // reaches the split point; NaN at both ends, which no coordinate reaches.
    std::vector<float> bordersUp;
    std::vector<uint32_t> bucketCells;  // one more than buckets: 1 has a bucket of its own
    float buckets = 1.0f;
  };
  CellFinder columnFinder;
  CellFinder rowFinder;
  // A cell index's row, index / width, is (index x rowMultiplier) >> rowShift for every index: a
  // division costs a leaf more than this multiplication.
  uint64_t rowMultiplier = 1;
  int rowShift = 0;

  // Where sample begins its descent, per block of a grid over the random square whose sides are
  // powers of two (startColumns x startRows, row by row). A block that the part of the random
  // range of one leaf holds has that leaf's link on both sides, threshold -infinity. Any other
  // block lies across the split of the deepest node whose part holds it: that node's threshold,
  // and on each side the start of the block's part there, the link of the leaf whose part holds
  // it, else the index of the deepest node whose part does; low carries the node's rows flag. A
  // descent that began at the node itself would mostly go down levels that do not split the
  // block before it reaches its leaf.
  struct Start {
    float threshold;
    uint32_t low, high;
  };
  HugePageArray<Start> starts;
  int startColumnsLog2 = 0;
  int startRowsLog2 = 0;
  float startColumns = 1.0f;
  float startRows = 1.0f;

  // A subtree that build hands to a thread: its root, where its root's children go, its cells, the
  // descent that reaches it, its weight and its blocks of the start grid.
  struct Subtree {
    uint32_t node, firstFree;
    int x0, y0, x1, y1;
    double uLow = 0.0, uHigh = 0.0, vLow = 0.0, vHigh = 0.0, share = 0.0, probability = 0.0;
    double weight = 0.0;
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  };

  // A descent's state: a leaf's link once it has reached one, else the index of its next node.
  const Start& blockOf(const float r[2]) const;
  uint32_t startOf(const float r[2]) const;
  uint32_t startIn(const Start& block, const float r[2]) const;
  uint32_t descend(uint32_t at, const float r[2]) const;
  KUtils::Vector pointOf(uint32_t leafLink, const float r[2], KUtils::Color* leafColour) const;

  void fillCellColours();
  void sizeStarts();
  void layOut(KUtils::ThreadManager* threads);
  // weigh, place and fillStarts stop levels below node, where they hand the subtree to atSubtree;
  // for a whole subtree (a visitor of the type Whole) they never stop.
  template <class AtSubtree>
  void fillStarts(uint32_t node, int bx0, int by0, int bx1, int by1, int levels, const AtSubtree& atSubtree);
  void fillSplitStarts(uint32_t node, int bx0, int by0, int bx1, int by1, int levels);
  uint32_t deepestHolding(uint32_t node, const double low[2], const double high[2], int levels) const;
  template <class AtSubtree>
  double weigh(uint32_t node, uint32_t firstFree, int x0, int y0, int x1, int y1, int levels,
               const AtSubtree& atSubtree);
  template <class AtSubtree>
  void place(uint32_t node, int x0, int y0, int x1, int y1, double uLow, double uHigh, double vLow, double vHigh,
             double share, double probability, int levels, const AtSubtree& atSubtree);
  void placeLeaf(uint32_t node, double uLow, double uHigh, double vLow, double vHigh, double share, double probability);
  template <class Visit>
  void splitDescent(uint32_t node, double t, double uLow, double uHigh, double vLow, double vHigh, double share,
                    double probability, const Visit& visit);
};
