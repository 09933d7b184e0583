// The renderer's six bucket orders. Each cuts the image rectangle into a grid of regions, lists
// them once per build in its own order, and hands them out one at a time, forwards or backwards,
// skipping regions already taken. The core calls them from one thread at a time.
#pragma once

#include <memory>

#include "sobrane/regionsequence.h"

// Identifiers of the orders, as the setting system_region_sequence names them.
enum RegionOrderId {
  topBottomOrderId = 0,
  leftRightOrderId = 1,
  checkerOrderId = 2,
  spiralOrderId = 3,
  triangulationOrderId = 4,
  hilbertOrderId = 5,
};

// The grid and the hand-out shared by all orders; an order supplies its name, its identifier and
// the build step that fills the records.
class GridRegionSequence : public KUtils::RegionSequence {
public:
  GridRegionSequence() = default;
  GridRegionSequence(const GridRegionSequence&) = delete;
  GridRegionSequence& operator=(const GridRegionSequence&) = delete;

  // Stores the rectangle and replaces the records: meaning 0 takes a and b as the region width and
  // height in pixels (the last column and row take the rest), 1 as the number of columns and rows
  // (cells of width / a by height / b, integer division). a and b must be positive. Returns 0, or
  // -1 without records for another meaning. Replacing earlier records sets the current index to 0.
  int init(int originX, int originY, int width, int height, int a, int b, int meaning) override;
  // Returns 0, or -1 when there were no records.
  int freeRegions() override;
  // Where the next sequential search starts; -1 before the first init.
  int getCurrent() override { return current; }
  // Copies the name as strncpy does: at most length characters. Returns 0.
  int getName(char* buffer, int length) override;
  // Clears every taken flag; reverse hands the records out from the last. Returns 0.
  int reset(int reverse) override;
  // The free region whose centre lies nearest (0, 0), searched from the last record so that ties
  // go to the higher index; marks it taken. The current index does not move. Null and -1 when
  // every region is taken.
  KUtils::SequenceRegion* nextNearest(int* index) override;
  // The next free record from the current index in the direction of the last reset, marked taken;
  // the current index stays on it. Null and -1 once the search leaves the records, until the next
  // reset. The argument would select a focus, which these orders never have.
  KUtils::SequenceRegion* next(int argument, int* index) override;
  // The first record after index `after` with that key; null and -1 when none has it.
  KUtils::SequenceRegion* findKey(int key, int* index, int after) override;
  // Null outside 0 .. count - 1.
  KUtils::SequenceRegion* getRegion(int index) override;

protected:
  virtual const char* name() const = 0;
  // Writes record `index` as the cell at (column, row): taken and key 0, the last column and row
  // reaching to the rectangle's far edges.
  void setCell(int index, int column, int row);
  // Writes records 0 .. count - 1 row by row from the top-left cell.
  void fillRowByRow();

  std::unique_ptr<KUtils::SequenceRegion[]> regions;

  int columns = 0, rows = 0;
  int count = 0;
  int originX = 0, originY = 0, width = 0, height = 0;

private:
  int current = -1;
  int cellWidth = 0, cellHeight = 0;
  int reverse = 0;
};

// Row by row from the top, each row from the left.
class TopBottomSequence final : public GridRegionSequence {
public:
  int build() override;
  int getId() override { return topBottomOrderId; }

protected:
  const char* name() const override { return "Top->Bottom"; }
};

// Column by column from the left, each column from the top.
class LeftRightSequence final : public GridRegionSequence {
public:
  int build() override;
  int getId() override { return leftRightOrderId; }

protected:
  const char* name() const override { return "Left->Right"; }
};

// Every cell whose column + row is even, row by row; then the others, row by row.
class CheckerSequence final : public GridRegionSequence {
public:
  int build() override;
  int getId() override { return checkerOrderId; }

protected:
  const char* name() const override { return "Checker"; }
};

// An outward spiral from the centre cell whose first step goes down; cells beyond the grid are
// skipped while the spiral keeps its shape.
class SpiralSequence final : public GridRegionSequence {
public:
  int build() override;
  int getId() override { return spiralOrderId; }

protected:
  const char* name() const override { return "Spiral"; }
};

// The image split along its top-left to bottom-right diagonal, each half ordered by recursive
// halving of right isosceles triangles, the cells placed by their top-left corners.
class TriangulationSequence final : public GridRegionSequence {
public:
  int build() override;
  int getId() override { return triangulationOrderId; }

protected:
  const char* name() const override { return "Triangulation"; }
};

// A Hilbert curve from the top-left cell over the smallest power-of-two square that holds the
// grid; cells outside the grid are left out.
class HilbertSequence final : public GridRegionSequence {
public:
  int build() override;
  int getId() override { return hilbertOrderId; }

protected:
  const char* name() const override { return "Hilbert curve"; }
};
